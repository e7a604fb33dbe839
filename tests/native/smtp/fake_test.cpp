// The client against a scripted peer, for what a real server will not do:
// silence, slow progress, odd capability sets, refusals and replies that
// arrive where they must not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "fake_server.hpp"
#include "net/time_limit.hpp"
#include "smtp/client.hpp"

using namespace orvalix;
using namespace orvalix::test;

namespace {

constexpr char kGreeting[] = "220 fake.invalid ESMTP\r\n";
constexpr char kEhlo[] = "250-fake.invalid\r\n250-8BITMIME\r\n250 AUTH PLAIN LOGIN\r\n";
constexpr char kRaw[] =  // "From: a@x.org\r\nTo: b@x.org, c@x.org, d@x.org\r\n\r\nhi"
    "RnJvbTogYUB4Lm9yZw0KVG86IGJAeC5vcmcsIGNAeC5vcmcsIGRAeC5vcmcNCg0KaGk";

smtp::SmtpConfig config(std::uint16_t port) {
  smtp::SmtpConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.security = "none";
  c.username = "alice";
  c.password = "secret";
  c.auth_method = "password";
  return c;
}

std::string failure_of(auto&& body) {
  try {
    body();
  } catch (const net::Failure& e) {
    return e.what();
  }
  return "(no failure)";
}

// The scale divides every limit of the process, so it is set for one test only.
struct TimeScale {
  explicit TimeScale(const char* divisor) { ::setenv("ORVALIX_TEST_TIME_SCALE", divisor, 1); }
  ~TimeScale() { ::unsetenv("ORVALIX_TEST_TIME_SCALE"); }
};

std::vector<Step> logged_in() {
  return {send(kGreeting), line(), send(kEhlo), line(), send("235 2.7.0 ok\r\n")};
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(SmtpFake, SilenceAfterConnectEndsTheSendAfter25Seconds) {
  ScriptedServer server({hold()});
  auto started = std::chrono::steady_clock::now();
  std::string text = failure_of([&] { smtp::run_send_email(config(server.port()), kRaw); });
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(text, "SMTP send timed out after 25 seconds. Please check your network or server settings.");
  EXPECT_NEAR(took, 25.0, 1.0);
}

TEST(SmtpFake, SlowButSteadyProgressIsNotATimeOut) {
  // Each wait is 1 s here; every reply comes after 0.6 s, the whole
  // submission takes far longer than one wait.
  TimeScale scale("25");
  auto slow = [](std::string reply) { return std::vector<Step>{wait_ms(600), send(std::move(reply))}; };
  std::vector<Step> script = slow(kGreeting) + std::vector<Step>{line()} + slow(kEhlo) +
                             std::vector<Step>{line()} + slow("235 ok\r\n") + std::vector<Step>{line()} +
                             slow("250 ok\r\n");
  for (int i = 0; i < 3; ++i) script = script + std::vector<Step>{line()} + slow("250 ok\r\n");
  script = script + std::vector<Step>{line()} + slow("354 go\r\n") + std::vector<Step>{data_end()} +
           slow("250 queued\r\n") + std::vector<Step>{line(), send("221 bye\r\n")};
  ScriptedServer steady(script);
  auto result = smtp::run_send_email(config(steady.port()), kRaw);
  EXPECT_TRUE(result.success);
}

TEST(SmtpFake, NegativeNoopWithAcceptedQuitIsNotConnected) {
  ScriptedServer server(logged_in() + std::vector<Step>{line(), send("500 no\r\n"), line(), send("221 bye\r\n")});
  auto result = smtp::run_test_connection(config(server.port()));
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.message, "Connection failed");
  EXPECT_NE(server.received().find("NOOP\r\nQUIT\r\n"), std::string::npos);
}

TEST(SmtpFake, PositiveNoopIsConnectedAndTheClientNamesItself) {
  ScriptedServer server(logged_in() + std::vector<Step>{line(), send("250 ok\r\n"), line(), send("221 bye\r\n")});
  auto result = smtp::run_test_connection(config(server.port()));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, "Connection successful");
  EXPECT_EQ(server.received().rfind("EHLO [127.0.0.1]\r\nAUTH PLAIN ", 0), 0u);
}

TEST(SmtpFake, CapabilitySetsThatCannotServeTheAccount) {
  struct Case {
    std::string ehlo, security, auth_method, text;
  } cases[] = {
      {"250-fake\r\n250 8BITMIME\r\n", "none", "password",
       "SMTP test error: internal client error: No compatible authentication mechanism was found"},
      {"250-fake\r\n250 AUTH XOAUTH2\r\n", "none", "password",
       "SMTP test error: internal client error: No compatible authentication mechanism was found"},
      {"250-fake\r\n250 AUTH PLAIN LOGIN\r\n", "none", "oauth2",
       "SMTP test error: internal client error: No compatible authentication mechanism was found"},
      {"250-fake\r\n250 AUTH PLAIN\r\n", "starttls", "password",
       "SMTP test error: internal client error: STARTTLS is not supported on this server"},
  };
  for (const auto& c : cases) {
    ScriptedServer server({send(kGreeting), line(), send(c.ehlo), hold()});
    auto cfg = config(server.port());
    cfg.security = c.security;
    cfg.auth_method = c.auth_method;
    EXPECT_EQ(failure_of([&] { smtp::run_test_connection(cfg); }), c.text) << c.ehlo;
    // Nothing beyond EHLO was sent: no AUTH, no mail.
    EXPECT_EQ(server.received(), "EHLO [127.0.0.1]\r\n");
  }
}

TEST(SmtpFake, LoginAnswersTheTwoChallenges) {
  ScriptedServer server({send(kGreeting), line(), send("250-fake\r\n250 AUTH LOGIN\r\n"), line(),
                     send("334 VXNlcm5hbWU6\r\n"), line(), send("334 UGFzc3dvcmQ6\r\n"), line(),
                     send("235 ok\r\n"), line(), send("250 ok\r\n"), line(), send("221 bye\r\n")});
  EXPECT_TRUE(smtp::run_test_connection(config(server.port())).success);
  EXPECT_NE(server.received().find("AUTH LOGIN\r\nYWxpY2U=\r\nc2VjcmV0\r\n"), std::string::npos);
}

TEST(SmtpFake, RefusedCredentialsAreAPermanentError) {
  ScriptedServer server({send(kGreeting), line(), send(kEhlo), line(),
                     send("535 5.7.8 Authentication credentials invalid\r\n"), hold()});
  EXPECT_EQ(failure_of([&] { smtp::run_send_email(config(server.port()), kRaw); }),
            "SMTP send error: permanent error (535): 5.7.8 Authentication credentials invalid");
}

TEST(SmtpFake, OneRefusedRecipientStopsTheWholeSendBeforeData) {
  ScriptedServer server(logged_in() + std::vector<Step>{line(), send("250 ok\r\n"), line(), send("250 ok\r\n"), line(),
                                                    send("550 5.1.1 no such user\r\n"), hold()});
  EXPECT_EQ(failure_of([&] { smtp::run_send_email(config(server.port()), kRaw); }),
            "SMTP send error: permanent error (550): 5.1.1 no such user");
  std::string wire = server.received();
  EXPECT_NE(wire.find("RCPT TO:<c@x.org>\r\n"), std::string::npos);
  EXPECT_EQ(wire.find("RCPT TO:<d@x.org>"), std::string::npos);
  EXPECT_EQ(wire.find("DATA"), std::string::npos);
}

TEST(SmtpFake, AcceptedDataIsSuccessWhateverQuitDoes) {
  std::vector<Step> script = logged_in() + std::vector<Step>{line(), send("250 ok\r\n")};
  for (int i = 0; i < 3; ++i) script = script + std::vector<Step>{line(), send("250 ok\r\n")};
  script = script + std::vector<Step>{line(), send("354 go\r\n"), data_end(), send("250 queued\r\n"), close_now()};
  ScriptedServer server(script);
  auto result = smtp::run_send_email(config(server.port()), kRaw);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, "Email sent successfully");
  EXPECT_NE(server.received().find("DATA\r\nFrom: a@x.org\r\nTo: b@x.org, c@x.org, d@x.org\r\n\r\nhi\r\n.\r\n"),
            std::string::npos);
}

TEST(SmtpFake, BytesAfterTheStartTlsReplyAreRefused) {
  // Anything sent along with the go-ahead would be read as if it came over TLS.
  ScriptedServer server({send(kGreeting), line(), send("250-fake\r\n250 STARTTLS\r\n"), line(),
                     send("220 go ahead\r\n250 AUTH PLAIN\r\n"), hold()});
  auto cfg = config(server.port());
  cfg.security = "starttls";
  EXPECT_EQ(failure_of([&] { smtp::run_test_connection(cfg); }),
            "SMTP test error: response error: unexpected data after the STARTTLS reply");
}

TEST(SmtpFake, ClosedConnectionIsANetworkError) {
  ScriptedServer server({close_now()});
  EXPECT_EQ(failure_of([&] { smtp::run_test_connection(config(server.port())); }),
            "SMTP test error: network error: connection closed by the server");
}

}  // namespace
