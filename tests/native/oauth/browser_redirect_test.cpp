// The sign-in's last leg through a real browser: headless Chromium opens the
// provider's authorisation address, follows the provider's 302 to the
// loopback listener and shows the listener's confirmation page, as the
// user's browser would. Both redirect hosts the sign-ins register are driven:
// 127.0.0.1, and localhost, which a browser may try on ::1 first although the
// listener is on IPv4 alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"
#include "loopback.hpp"
#include "oauth/listener.hpp"
#include "support/failure_of.hpp"
#include "support/scripted_server.hpp"

extern char** environ;

using namespace orvalix;
using namespace orvalix::test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Generous for a cold browser start on a loaded CI machine; a browser that
// never arrives fails the test after this instead of holding it for the
// listener's own 300 s.
constexpr auto kBrowserLimit = 60s;
constexpr std::string_view kState = "st4te-Q9_x";

// The first executable `name` on PATH, or empty.
std::string on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "orvalix-browser-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The listener on a thread of its own. One still waiting when the test ends
// (the browser never came) is released with a refused redirect, so that the
// test does not sit out the listener's 300 s wait.
class Listener {
 public:
  explicit Listener(std::uint16_t port)
      : port_(port),
        outcome_(std::async(std::launch::async, [port] { return oauth::run_start_oauth_server(port, kState); })) {
    // Up before the browser can be sent to it: a connection closed unused is
    // passed over.
    ::close(connect_to(port_));
  }
  ~Listener() {
    if (outcome_.valid() && outcome_.wait_for(0s) != std::future_status::ready)
      browse(port_, get("/?error=test_ended&state=" + std::string(kState)));
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  bool done_within(std::chrono::seconds limit) { return outcome_.wait_for(limit) == std::future_status::ready; }
  oauth::OAuthResult result() { return outcome_.get(); }

 private:
  std::uint16_t port_;
  std::future<oauth::OAuthResult> outcome_;
};

std::string found_redirect(std::string_view host, std::uint16_t port) {
  std::string location = "http://" + std::string(host) + ":" + std::to_string(port) +
                         "/?code=4%2F0AbC-d_9&scope=mail&state=" + std::string(kState);
  return "HTTP/1.1 302 Found\r\nLocation: " + location +
         "\r\nContent-Length: 0\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
}

// The browser's own files (profile, caches, the NSS store it makes under
// HOME) go to the test's folder, not into the home of whoever runs it.
std::vector<std::string> browser_environment(const fs::path& home) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("HOME=") || entry.starts_with("XDG_CONFIG_HOME=") || entry.starts_with("XDG_CACHE_HOME="))
      continue;
    env.emplace_back(entry);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  return env;
}

std::vector<std::string> browser_command(const std::string& chromium, const fs::path& profile,
                                         const std::string& url) {
  std::vector<std::string> argv = {chromium,
                                   "--headless",
                                   "--disable-gpu",
                                   "--no-first-run",
                                   "--no-default-browser-check",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--disable-dev-shm-usage",
                                   "--user-data-dir=" + profile.string()};
  // Chromium refuses to start as root with its sandbox on (CI runs as root).
  if (::geteuid() == 0) argv.push_back("--no-sandbox");
  // Prints the page it ended on once loaded, then quits.
  argv.push_back("--dump-dom");
  argv.push_back(url);
  return argv;
}

class BrowserRedirect : public ::testing::TestWithParam<std::string_view> {
 protected:
  void TearDown() override {
    if (!HasFailure() || !fs::exists(temp_.path() / "chromium.log")) return;
    std::cerr << "--- chromium's standard error ---\n"
              << contents(temp_.path() / "chromium.log") << "\n--- the page it printed ---\n"
              << contents(temp_.path() / "page.html") << "\n---\n";
  }

  TempDir temp_;
};

TEST_P(BrowserRedirect, TheProvidersRedirectReachesTheListenerWithTheCode) {
  const std::string chromium = on_path("chromium");
  ASSERT_FALSE(chromium.empty())
      << "chromium is not on PATH; scripts/setup.sh installs it (the Debian package chromium)";

  const std::uint16_t port = free_port();
  Listener listener(port);
  // The provider's authorisation endpoint, reduced to its answer once the
  // user has agreed.
  ScriptedServer provider({read_until("\r\n\r\n"), send(found_redirect(GetParam(), port)), close_now()});
  const std::string authorize = "http://127.0.0.1:" + std::to_string(provider.port()) +
                                "/authorize?client_id=orvalix-test&response_type=code&state=" + std::string(kState);

  fs::create_directories(temp_.path() / "home");
  ChildProcess browser(browser_command(chromium, temp_.path() / "profile", authorize),
                       browser_environment(temp_.path() / "home"), temp_.path() / "page.html",
                       temp_.path() / "chromium.log");

  ASSERT_TRUE(listener.done_within(kBrowserLimit))
      << "the browser did not reach the listener within " << kBrowserLimit.count() << " s";
  oauth::OAuthResult result;
  ASSERT_EQ(failure_of([&] { result = listener.result(); }), "(no failure)");
  EXPECT_EQ(result.code, "4/0AbC-d_9");
  EXPECT_EQ(result.state, kState);
  EXPECT_EQ(provider.received().rfind("GET /authorize?client_id=orvalix-test&", 0), 0u) << provider.received();

  // What the user is left looking at: the confirmation, not an error page of
  // the browser's (a reset connection, a truncated body).
  std::optional<int> status = browser.wait_for(kBrowserLimit);
  ASSERT_TRUE(status.has_value()) << "the browser did not finish the page within " << kBrowserLimit.count() << " s";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "wait status " << *status;
  const std::string page = contents(temp_.path() / "page.html");
  EXPECT_NE(page.find("Account Connected!</h1>"), std::string::npos);
  EXPECT_NE(page.find("You can close this tab and return to Orvalix."), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(RedirectHosts, BrowserRedirect, ::testing::Values("127.0.0.1", "localhost"),
                         [](const auto& info) { return info.param == "localhost" ? "Localhost" : "Ipv4Loopback"; });

}  // namespace
