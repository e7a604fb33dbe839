// The listener on loopback, with this test playing the browser and every
// other local process: the redirect driven through to the code, requests
// and connections passed over while the wait goes on, refusals, a flood of
// idle connections, the port fallback and the time-out.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string_view>
#include <vector>

#include "loopback.hpp"
#include "net/time_limit.hpp"
#include "oauth/listener.hpp"
#include "oauth/redirect.hpp"

using namespace orvalix;
using namespace orvalix::test;

namespace {

using namespace std::string_literals;
using Outcome = std::future<oauth::OAuthResult>;

// ORVALIX_TEST_TIME_SCALE for one test.
struct TimeScale {
  explicit TimeScale(const char* divisor) { ::setenv("ORVALIX_TEST_TIME_SCALE", divisor, 1); }
  ~TimeScale() { ::unsetenv("ORVALIX_TEST_TIME_SCALE"); }
};

// A lower soft limit on open files for one test.
struct FileLimit {
  explicit FileLimit(rlim_t soft) {
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit lowered = saved;
    lowered.rlim_cur = std::min(soft, saved.rlim_max);
    ::setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~FileLimit() { ::setrlimit(RLIMIT_NOFILE, &saved); }
  rlimit saved{};
};

rlim_t open_files() {
  return static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// Reads until the listener closes the connection.
std::string read_to_end(int fd) {
  std::string got;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return got;
    got.append(buffer, static_cast<std::size_t>(n));
  }
}

Outcome listen(std::uint16_t port, std::string state) {
  return std::async(std::launch::async, [port, state] { return oauth::run_start_oauth_server(port, state); });
}

std::string failure_of(Outcome& outcome) {
  try {
    outcome.get();
  } catch (const net::Failure& e) {
    return e.what();
  }
  return "(no failure)";
}

// The outcome is the code the browser brought; `name` tells a table's case.
void expect_code(Outcome& outcome, std::string_view code, std::string_view name = "") {
  try {
    EXPECT_EQ(outcome.get().code, code) << name;
  } catch (const net::Failure& e) {
    ADD_FAILURE() << name << (name.empty() ? "" : ": ") << e.what();
  }
}
TEST(OAuthListener, OneSignInDrivenThroughToTheCode) {
  std::uint16_t port = free_port();
  Outcome outcome = listen(port, "st4te");
  std::string answer = browse(port, get("/?state=st4te&code=4%2F0AbCd&scope=mail"));
  EXPECT_EQ(answer, std::string(oauth::success_response()));
  oauth::OAuthResult result = outcome.get();
  EXPECT_EQ(result.code, "4/0AbCd");
  EXPECT_EQ(result.state, "st4te");
  EXPECT_EQ(oauth::to_json(result).dump(), R"({"code":"4/0AbCd","state":"st4te"})");
}

TEST(OAuthListener, RequestsWithoutARedirectArePassedOver) {
  std::uint16_t port = free_port();
  Outcome outcome = listen(port, "S");
  // A connection opened ahead of need and closed unused, then the site icon.
  ::close(connect_to(port));
  EXPECT_EQ(browse(port, get("/favicon.ico")).rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_EQ(browse(port, get("/?code=c&state=S")), std::string(oauth::success_response()));
  EXPECT_EQ(outcome.get().code, "c");
}

// Only a request with this sign-in's state may end it, and then with a
// failure of its own.
TEST(OAuthListener, RefusedRedirectsEndTheSignInWithAShortPage) {
  struct Case {
    std::string target, text;
  } cases[] = {
      {"/?error=access_denied&state=S", "OAuth error: access_denied"},
      {"/?state=S&error=", "OAuth error: "},
      {"/?state=S", "No auth code in redirect"},
  };
  for (const auto& c : cases) {
    std::uint16_t port = free_port();
    Outcome outcome = listen(port, "S");
    std::string answer = browse(port, get(c.target));
    EXPECT_EQ(answer.rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << c.target;
    EXPECT_EQ(answer.find("access_denied"), std::string::npos) << "the page repeats nothing of the request";
    EXPECT_EQ(failure_of(outcome), c.text);
  }
}

// Any local process can connect before the browser does. Each of these is
// answered or dropped, and the redirect that follows still gets its code.
// "Left open" connections stay idle while the redirect is served; the others
// are read to their end first (for the silent ones, past their read limit).
TEST(OAuthListener, KeepsWaitingPastWhatCannotEndIt) {
  TimeScale scale("20");  // the 10 s read becomes 0.5 s, the 300 s wait 15 s
  const std::string k400 = "HTTP/1.1 400 Bad Request\r\n", k404 = "HTTP/1.1 404 Not Found\r\n", dropped;
  struct Case {
    const char* name;
    std::string bytes;
    bool half_close;  // the peer ends its sending after the bytes
    bool left_open;
    std::string answer_starts;  // empty: closed without an answer
  } cases[] = {
      {"another sign-in's state", get("/?code=forged&state=s"), false, false, k400},
      {"no state", get("/?code=forged"), false, false, k400},
      {"a forged error", get("/?error=access_denied&state=forged"), false, false, k400},
      {"an error without a state", get("/?error=access_denied"), false, false, k400},
      {"the site icon", get("/favicon.ico"), false, false, k404},
      {"a garbage request line", "\x01\xff\xfe\r\n\r\n", false, false, k404},
      {"a lone word", "hello\r\n\r\n", false, false, k404},
      {"a blank request line", "\r\n\r\n", false, false, k404},
      {"closed without a byte", "", true, false, dropped},
      {"one byte and the end", "G", true, false, k404},
      {"one byte, then silence", "G", false, false, dropped},
      // Taken as it stands, a request line cut short would give a code cut short.
      {"a request line cut short", "GET /?state=S&code=cut", false, false, dropped},
      {"headers cut short", "GET /?code=forged&state=s HTTP/1.1\r\nHost: x\r\n", false, false, k400},
      {"16 KiB without a line", std::string(16 * 1024 + 10, 'x'), false, false, dropped},
      {"one byte, left open", "G", false, true, dropped},
      {"nothing, left open", "", false, true, dropped},
      {"a TLS client hello, left open", "\x16\x03\x01\x00\xa5\x01\x00\x00\xa1\x03\x03"s, false, true, dropped},
  };
  for (const auto& c : cases) {
    std::uint16_t port = free_port();
    Outcome outcome = listen(port, "S");
    int fd = connect_to(port);
    ASSERT_GE(fd, 0) << c.name;
    ::send(fd, c.bytes.data(), c.bytes.size(), MSG_NOSIGNAL);
    if (c.half_close) ::shutdown(fd, SHUT_WR);
    std::string answer;
    if (!c.left_open) answer = read_to_end(fd);
    EXPECT_EQ(browse(port, get("/?state=S&code=right")), std::string(oauth::success_response())) << c.name;
    if (c.left_open) answer = read_to_end(fd);
    ::close(fd);
    if (c.answer_starts.empty()) {
      EXPECT_EQ(answer, "") << c.name;
    } else {
      EXPECT_EQ(answer.rfind(c.answer_starts, 0), 0u) << c.name << ": " << answer;
    }
    expect_code(outcome, "right", c.name);
  }
}

// More idle connections than the wait could serve one after another within
// their read limits, under a file limit that leaves room for the listener's
// cap of connections but not for one socket per connection.
TEST(OAuthListener, AFloodOfIdleConnectionsNeitherHoldsUpTheRedirectNorExhaustsFiles) {
  TimeScale scale("50");  // reads of 0.2 s, a wait of 6 s: 64 reads in a row would not fit
  constexpr rlim_t kFlood = 64;
  FileLimit limit(open_files() + kFlood + oauth::kMaxConnections + 16);
  std::uint16_t port = free_port();
  Outcome outcome = listen(port, "S");
  std::vector<int> idle;
  for (rlim_t i = 0; i < kFlood; ++i) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0) << "connection " << i << ": no file left, so the listener holds more than its cap";
    if (i % 2 == 1) ::send(fd, "G", 1, MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  std::string answer = browse(port, get("/?state=S&code=right"));
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(answer, std::string(oauth::success_response()));
  expect_code(outcome, "right");
}

// Far more idle connections queued ahead of the browser than the wait could
// work through at one read limit per place: each new one takes the place of
// the oldest idle one, so the queue moves at the speed of accepting.
TEST(OAuthListener, IdleConnectionsGiveWayToNewerOnesWhenEveryPlaceIsTaken) {
  TimeScale scale("20");  // reads of 0.5 s, a wait of 15 s; 800 idle ones in turn would take 25 s
  constexpr int kFlood = 800;
  std::uint16_t port = free_port();
  Outcome outcome = listen(port, "S");
  std::vector<int> idle;
  for (int i = 0; i < kFlood; ++i) {
    int fd = connect_to(port);
    ASSERT_GE(fd, 0) << "connection " << i;
    if (i % 3 == 1) ::send(fd, "GET /?co", 8, MSG_NOSIGNAL);  // a request line that never ends
    idle.push_back(fd);
  }
  // One answering place must not be taken: it already has its request line.
  int slow = connect_to(port);
  std::string partial = "GET /favicon.ico HTTP/1.1\r\n";
  ::send(slow, partial.data(), partial.size(), MSG_NOSIGNAL);
  std::string answer = browse(port, get("/?state=S&code=right"));
  for (int fd : idle) ::close(fd);
  EXPECT_EQ(answer, std::string(oauth::success_response()));
  expect_code(outcome, "right");
  ::close(slow);
}

// The headers of the browser's own request stop half way: its request line
// is whole, so it is taken once its read limit passes.
TEST(OAuthListener, ARedirectWhoseHeadersStopHalfWayIsTakenAtItsReadLimit) {
  TimeScale scale("20");  // the 10 s read becomes 0.5 s
  std::uint16_t port = free_port();
  Outcome outcome = listen(port, "S");
  int fd = connect_to(port);
  std::string partial = "GET /?code=c&state=S HTTP/1.1\r\nHost: x\r\n";
  ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
  EXPECT_EQ(read_to_end(fd), std::string(oauth::success_response()));
  ::close(fd);
  EXPECT_EQ(outcome.get().code, "c");
}

// Binds a loopback socket at `port`; -1 when the port is taken.
int bind_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  ::close(fd);
  return -1;
}

TEST(OAuthListener, ATakenPortGivesWayToTheNext) {
  // The port after the taken one must be free too, or the listener rightly
  // moves on past it: other processes of a busy machine hold ports as well.
  std::uint16_t port = 0;
  int blocker = -1;
  for (int attempt = 0; attempt < 50 && blocker < 0; ++attempt) {
    port = free_port();
    int next = bind_loopback(static_cast<std::uint16_t>(port + 1));
    if (next < 0) continue;
    ::close(next);
    blocker = bind_loopback(port);
  }
  ASSERT_GE(blocker, 0) << "no two free ports side by side";
  ::listen(blocker, 1);
  Outcome outcome = listen(port, "S");
  std::string answer = browse(port + 1, get("/?code=c&state=S"));
  EXPECT_EQ(answer, std::string(oauth::success_response()));
  EXPECT_EQ(outcome.get().code, "c");
  ::close(blocker);
}

// Requests that cannot end the wait, and one connection idle to the end:
// the sign-in ends with the wait's own text.
TEST(OAuthListener, GivesUpAfterItsWait) {
  TimeScale scale("100");  // 300 s become 3 s
  std::uint16_t port = free_port();
  Outcome outcome = listen(port, "S");
  EXPECT_EQ(browse(port, get("/")).rfind("HTTP/1.1 404", 0), 0u);
  EXPECT_EQ(browse(port, get("/?code=c&state=other")).rfind("HTTP/1.1 400", 0), 0u);
  int idle = connect_to(port);
  ::send(idle, "G", 1, MSG_NOSIGNAL);
  EXPECT_EQ(failure_of(outcome), "OAuth timed out \u2014 please try again");
  ::close(idle);
}

}  // namespace
