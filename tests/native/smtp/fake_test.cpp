// The client against a scripted peer, for what a real server will not do:
// silence, slow progress, odd capability sets, refusals and replies that
// arrive where they must not.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fake_server.hpp"
#include "net/time_limit.hpp"
#include "smtp/base64url.hpp"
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

constexpr char kSendTimedOut[] = "SMTP send timed out after 25 seconds. Please check your network or server settings.";
constexpr char kTestTimedOut[] = "SMTP test error: network error: timed out after 60 seconds waiting for the server";

// A reply `ms` after the client's line.
std::vector<Step> slow(std::string reply, int ms = 600) { return {wait_ms(ms), send(std::move(reply))}; }

// What follows the greeting of a send of kRaw (three recipients) that the
// server accepts, QUIT included.
std::vector<Step> accepted_after_greeting() {
  std::vector<Step> script{line(), send(kEhlo), line(), send("235 ok\r\n"), line(), send("250 ok\r\n")};
  for (int i = 0; i < 3; ++i) script = script + std::vector<Step>{line(), send("250 ok\r\n")};
  return script + std::vector<Step>{line(), send("354 go\r\n"), data_end(), send("250 queued\r\n"), line(),
                                    send("221 bye\r\n")};
}

// What follows the greeting of a connection test that succeeds.
std::vector<Step> tested_after_greeting() {
  return {line(), send(kEhlo), line(), send("235 ok\r\n"), line(), send("250 ok\r\n"), line(), send("221 bye\r\n")};
}

TEST(SmtpFake, SilenceAfterConnectEndsTheSendAfter25Seconds) {
  TimeScale scale("25");  // 25 s run as 1 s; the text keeps the nominal seconds
  ScriptedServer server({hold()});
  auto started = std::chrono::steady_clock::now();
  std::string text = failure_of([&] { smtp::run_send_email(config(server.port()), kRaw); });
  auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(text, kSendTimedOut);
  // The send's own limit ended it: not before its (scaled) second, and not
  // some longer limit behind it.
  EXPECT_GE(took, 1.0);
  EXPECT_LT(took, 10.0);
}

TEST(SmtpFake, AReplyTrickledByteByByteHasNoMoreTimeThanSilence) {
  // Each byte of the greeting comes 70 ms (of a scaled 1 s limit) after the
  // one before: every read is quick, the reply as a whole is not.
  struct Case {
    const char* name;
    const char* divisor;  // of the command's limit, to make it 1 s
    std::vector<Step> rest;
    std::function<void(std::uint16_t)> run;
    std::string text;
  } cases[] = {
      {"send", "25", accepted_after_greeting(),
       [](std::uint16_t port) { smtp::run_send_email(config(port), kRaw); }, kSendTimedOut},
      {"connection test", "60", tested_after_greeting(),
       [](std::uint16_t port) { smtp::run_test_connection(config(port)); }, kTestTimedOut},
  };
  for (const auto& c : cases) {
    TimeScale scale(c.divisor);
    ScriptedServer server(trickle(kGreeting, 70) + c.rest);
    EXPECT_EQ(failure_of([&] { c.run(server.port()); }), c.text) << c.name;
    EXPECT_EQ(server.received(), "") << c.name << ": the client went on after the greeting";
  }
}

TEST(SmtpFake, TheSendLimitCoversTheWholeSubmission) {
  // Every reply comes well within the (scaled) 25 s; together they take
  // several times that. The send must not outlast the limit its text names.
  TimeScale scale("25");
  std::vector<Step> script = slow(kGreeting) + std::vector<Step>{line()} + slow(kEhlo) +
                             std::vector<Step>{line()} + slow("235 ok\r\n") + std::vector<Step>{line()} +
                             slow("250 ok\r\n");
  for (int i = 0; i < 3; ++i) script = script + std::vector<Step>{line()} + slow("250 ok\r\n");
  script = script + std::vector<Step>{line()} + slow("354 go\r\n") + std::vector<Step>{data_end()} +
           slow("250 queued\r\n") + std::vector<Step>{line(), send("221 bye\r\n")};
  ScriptedServer server(script);
  EXPECT_EQ(failure_of([&] { smtp::run_send_email(config(server.port()), kRaw); }), kSendTimedOut);
  EXPECT_EQ(server.received().find("MAIL FROM"), std::string::npos);
}

TEST(SmtpFake, SlowButSteadyRepliesKeepAConnectionTestGoing) {
  // The test's limit is per reply (60 s, here 1 s): every reply after 0.6 s,
  // the whole exchange far longer than one limit.
  TimeScale scale("60");
  ScriptedServer steady(slow(kGreeting) + std::vector<Step>{line()} + slow(kEhlo) + std::vector<Step>{line()} +
                        slow("235 ok\r\n") + std::vector<Step>{line()} + slow("250 ok\r\n") +
                        std::vector<Step>{line()} + slow("221 bye\r\n"));
  auto result = smtp::run_test_connection(config(steady.port()));
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.message, "Connection successful");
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
  // A silent QUIT runs into the send's limit (scaled to 1 s): still a success.
  TimeScale scale("25");
  struct Case {
    const char* name;
    std::vector<Step> after_quit;
  } cases[] = {
      {"closed", {close_now()}},
      {"refused", {line(), send("500 what\r\n")}},
      {"silent", {hold()}},
  };
  for (const auto& c : cases) {
    std::vector<Step> script = logged_in() + std::vector<Step>{line(), send("250 ok\r\n")};
    for (int i = 0; i < 3; ++i) script = script + std::vector<Step>{line(), send("250 ok\r\n")};
    script = script + std::vector<Step>{line(), send("354 go\r\n"), data_end(), send("250 queued\r\n")} +
             c.after_quit;
    ScriptedServer server(script);
    auto result = smtp::run_send_email(config(server.port()), kRaw);
    EXPECT_TRUE(result.success) << c.name;
    EXPECT_EQ(result.message, "Email sent successfully") << c.name;
    EXPECT_NE(server.received().find("DATA\r\nFrom: a@x.org\r\nTo: b@x.org, c@x.org, d@x.org\r\n\r\nhi\r\n.\r\n"),
              std::string::npos)
        << c.name;
  }
}

TEST(SmtpFake, NoAnswerAfterTheWholeDataIsUnconfirmedNotUnsent) {
  // The server has the message, final dot included; whatever stops its answer
  // from arriving, it may have delivered it. Before the data went out, the
  // usual texts (which the queue retries) stay.
  TimeScale scale("25");
  const char unconfirmed[] = "The server did not confirm delivery; check Sent before sending again";
  std::vector<Step> to_data = logged_in() + std::vector<Step>{line(), send("250 ok\r\n")};
  for (int i = 0; i < 3; ++i) to_data = to_data + std::vector<Step>{line(), send("250 ok\r\n")};
  struct Case {
    const char* name;
    std::vector<Step> script;
    std::string text;
  } cases[] = {
      {"silent after the dot", to_data + std::vector<Step>{line(), send("354 go\r\n"), data_end(), hold()},
       unconfirmed},
      {"closed after the dot", to_data + std::vector<Step>{line(), send("354 go\r\n"), data_end(), close_now()},
       unconfirmed},
      {"garbled answer to the dot",
       to_data + std::vector<Step>{line(), send("354 go\r\n"), data_end(), send("xyz\r\n"), hold()}, unconfirmed},
      {"refused data", to_data + std::vector<Step>{line(), send("354 go\r\n"), data_end(), send("451 later\r\n")},
       "SMTP send error: transient error (451): later"},
      {"silent before DATA", to_data + std::vector<Step>{line(), hold()}, kSendTimedOut},
      // The DATA line is read before the close: closed with it unread, the
      // server's side answers the client's write with a reset instead.
      {"closed before DATA", to_data + std::vector<Step>{line(), close_now()},
       "SMTP send error: network error: connection closed by the server"},
  };
  for (const auto& c : cases) {
    ScriptedServer server(c.script);
    EXPECT_EQ(failure_of([&] { smtp::run_send_email(config(server.port()), kRaw); }), c.text) << c.name;
  }
}

TEST(SmtpFake, DataGoesOutWithCrLfLinesAndEveryLeadingDotDoubled) {
  // What follows DATA on the wire, byte for byte. A bare LF or CR in the
  // message must not let "\n.\r\n" (or "\r.\r\n") end the data early on a
  // server that reads it so, with the rest taken as commands.
  struct Case {
    const char* name;
    std::string message;
    std::vector<std::string> recipients;
    std::string data;
  } cases[] = {
      {"bare LF before a dot line",
       "From: a@x.org\r\nTo: b@x.org\r\n\r\nline1\n.\r\nMAIL FROM:<x@y.org>\r\nRCPT TO:<v@y.org>\r\nDATA\r\nforged\r\n",
       {"b@x.org"},
       "From: a@x.org\r\nTo: b@x.org\r\n\r\nline1\r\n..\r\nMAIL FROM:<x@y.org>\r\nRCPT TO:<v@y.org>\r\nDATA\r\nforged\r\n"
       ".\r\n"},
      {"bare CR before a dot line", "From: a@x.org\r\nTo: b@x.org\r\n\r\nline1\r.\r\nQUIT\r\n", {"b@x.org"},
       "From: a@x.org\r\nTo: b@x.org\r\n\r\nline1\r\n..\r\nQUIT\r\n.\r\n"},
      {"LF lines throughout", "From: a@x.org\nTo: b@x.org\n\n.hi\nbye", {"b@x.org"},
       "From: a@x.org\r\nTo: b@x.org\r\n\r\n..hi\r\nbye\r\n.\r\n"},
      // The server would read the bare CR as a line end, so the envelope and
      // the Bcc removal read it so too: the Bcc field never goes out.
      {"Bcc field after a bare CR", "From: a@x.org\r\nTo: b@x.org\rBcc: e@x.org\r\n\r\nhi\r\n",
       {"b@x.org", "e@x.org"}, "From: a@x.org\r\nTo: b@x.org\r\n\r\nhi\r\n.\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<Step> script = logged_in() + std::vector<Step>{line(), send("250 ok\r\n")};
    for (std::size_t i = 0; i < c.recipients.size(); ++i) script = script + std::vector<Step>{line(), send("250 ok\r\n")};
    script = script + std::vector<Step>{line(), send("354 go\r\n"), data_end(), send("250 queued\r\n"), line(),
                                        send("221 bye\r\n")};
    ScriptedServer server(script);
    std::string raw = smtp::encode_base64(c.message);
    while (!raw.empty() && raw.back() == '=') raw.pop_back();
    for (char& ch : raw) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    EXPECT_EQ(failure_of([&] { smtp::run_send_email(config(server.port()), raw); }), "(no failure)") << c.name;
    std::string wire = server.received();
    std::string envelope = "MAIL FROM:<a@x.org>\r\n";
    for (const std::string& r : c.recipients) envelope += "RCPT TO:<" + r + ">\r\n";
    EXPECT_NE(wire.find(envelope + "DATA\r\n"), std::string::npos) << c.name << "\n" << wire;
    std::size_t data = wire.find("DATA\r\n");
    ASSERT_NE(data, std::string::npos) << c.name;
    EXPECT_EQ(wire.substr(data + 6), c.data + "QUIT\r\n") << c.name;
  }
}

TEST(SmtpFake, MessageWithNulIsRefusedBeforeConnecting) {
  for (std::string message : {std::string("From: a@x.org\r\nTo: b@x.org\r\n\r\nhi\0there\r\n", 40),
                              std::string("From: a@x.org\r\nTo: b@x.org\r\nSubject: a\0b\r\n\r\nhi\r\n", 48)}) {
    ScriptedServer server(logged_in() + std::vector<Step>{hold()});
    std::string raw = smtp::encode_base64(message);
    while (!raw.empty() && raw.back() == '=') raw.pop_back();
    for (char& ch : raw) ch = ch == '+' ? '-' : ch == '/' ? '_' : ch;
    EXPECT_EQ(failure_of([&] { smtp::run_send_email(config(server.port()), raw); }),
              "SMTP send error: the message holds a NUL byte, which SMTP cannot carry");
    EXPECT_FALSE(server.accepted());
  }
}

TEST(SmtpFake, HostWithNulIsRefusedBeforeConnecting) {
  // The resolver would stop at the NUL and connect to 127.0.0.1.
  for (std::string security : {"none", "tls"}) {
    ScriptedServer server({send(kGreeting)});
    auto cfg = config(server.port());
    cfg.host = std::string("127.0.0.1\0evil.test", 19);
    cfg.security = security;
    const std::string tcp = "TCP connect to 127.0.0.1\\0evil.test:" + std::to_string(server.port()) +
                            " failed: invalid host name";
    EXPECT_EQ(failure_of([&] { smtp::run_test_connection(cfg); }), "SMTP test error: Connection error: " + tcp)
        << security;
    EXPECT_EQ(failure_of([&] { smtp::run_send_email(cfg, kRaw); }), "SMTP send error: Connection error: " + tcp)
        << security;
    EXPECT_FALSE(server.accepted()) << security;
  }
}

TEST(SmtpFake, CredentialsThatWouldShiftTheSaslFieldsAreRefused) {
  TimeScale scale("60");  // a client that sent AUTH anyway would wait for the silent server
  const std::string nul(1, '\0');
  struct Case {
    std::string ehlo, auth_method, username, password, text;
  } cases[] = {
      {"250-fake\r\n250 AUTH PLAIN\r\n", "password", "alice" + nul + "admin", "secret",
       "SMTP test error: internal client error: invalid character in input: '\\0'"},
      {"250-fake\r\n250 AUTH PLAIN\r\n", "password", "alice", "sec" + nul + "ret",
       "SMTP test error: internal client error: invalid character in input: '\\0'"},
      {"250-fake\r\n250 AUTH LOGIN\r\n", "password", "alice", "sec" + nul + "ret",
       "SMTP test error: internal client error: invalid character in input: '\\0'"},
      {"250-fake\r\n250 AUTH XOAUTH2\r\n", "oauth2", "bob", "tok\x01" "auth=Bearer other",
       "SMTP test error: internal client error: invalid character in input: '\\x01'"},
  };
  for (const auto& c : cases) {
    ScriptedServer server({send(kGreeting), line(), send(c.ehlo), hold()});
    auto cfg = config(server.port());
    cfg.auth_method = c.auth_method;
    cfg.username = c.username;
    cfg.password = c.password;
    EXPECT_EQ(failure_of([&] { smtp::run_test_connection(cfg); }), c.text) << c.ehlo;
    EXPECT_EQ(server.received(), "EHLO [127.0.0.1]\r\n") << "nothing of the credentials was sent";
  }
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
