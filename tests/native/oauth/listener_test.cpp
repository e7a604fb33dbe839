// The listener on loopback, with this test playing the browser: the
// redirect driven through to the code, requests passed over, refusals, the
// port fallback and the time-out.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>

#include "loopback.hpp"
#include "net/time_limit.hpp"
#include "oauth/listener.hpp"
#include "oauth/redirect.hpp"

using namespace orvalix;
using namespace orvalix::test;

namespace {

using Outcome = std::future<oauth::OAuthResult>;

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

TEST(OAuthListener, RefusedRedirectsEndTheSignInWithAShortPage) {
  struct Case {
    std::string target, text;
  } cases[] = {
      {"/?error=access_denied&state=S", "OAuth error: access_denied"},
      {"/?code=c&state=s", "OAuth state mismatch \u2014 possible CSRF attack"},
      {"/?code=c", "No state in redirect"},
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

TEST(OAuthListener, ATakenPortGivesWayToTheNext) {
  std::uint16_t port = free_port();
  int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::listen(blocker, 1);
  Outcome outcome = listen(port, "S");
  std::string answer = browse(port + 1, get("/?code=c&state=S"));
  EXPECT_EQ(answer, std::string(oauth::success_response()));
  EXPECT_EQ(outcome.get().code, "c");
  ::close(blocker);
}

TEST(OAuthListener, GivesUpAfterItsWait) {
  ::setenv("ORVALIX_TEST_TIME_SCALE", "100", 1);  // 300 s become 3 s
  std::uint16_t port = free_port();
  Outcome outcome = listen(port, "S");
  EXPECT_EQ(browse(port, get("/")).rfind("HTTP/1.1 404", 0), 0u);
  EXPECT_EQ(failure_of(outcome), "OAuth timed out \u2014 please try again");
  ::unsetenv("ORVALIX_TEST_TIME_SCALE");
}

TEST(OAuthListener, ARequestThatStopsHalfWayFailsTheRead) {
  ::setenv("ORVALIX_TEST_TIME_SCALE", "20", 1);  // the 10 s read becomes 0.5 s
  std::uint16_t port = free_port();
  Outcome outcome = listen(port, "S");
  int fd = connect_to(port);
  std::string partial = "GET /?code=c&state=S HTTP/1.1\r\nHost: x\r\n";
  ::send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
  EXPECT_EQ(failure_of(outcome), "Failed to read: timed out after 10 s");
  ::close(fd);
  ::unsetenv("ORVALIX_TEST_TIME_SCALE");
}

}  // namespace
