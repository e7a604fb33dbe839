// The commands against real SMTP servers (aiosmtpd) on loopback, started by
// this binary: every security mode, the AUTH table, certificate checks, the
// 8BITMIME and SMTPUTF8 rules and line endings; what arrives is compared with
// what was sent.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "smtp/base64url.hpp"
#include "smtp/client.hpp"
#include "smtp/message_data.hpp"
#include "support/loopback_listener.hpp"
#include "support/server_process.hpp"

using namespace orvalix;

namespace {

// Each word is both the key in the port map and the name handed to the server process. A kind
// missing here makes config() throw from port.at().
const char* const kKinds[] = {"tls",       "starttls",    "plain",  "plain7bit",
                              "loginonly", "xoauth2only", "noauth", "selfsigned"};

struct Servers {
  test::ServerProcess process{"smtp", "smtp"};
  std::map<std::string, std::uint16_t> port;
};

// Built on first use, so it does not depend on the order in which globals are initialised.
Servers& servers() {
  static Servers instance;
  return instance;
}

class SmtpServersEnvironment : public ::testing::Environment {
 public:
  // Runs once before the tests. Ports are picked first because they go into the start arguments,
  // in the form "tls=40001 starttls=40002".
  void SetUp() override {
    Servers& s = servers();
    std::string arguments;
    for (const char* kind : kKinds) {
      s.port[kind] = test::free_port();
      arguments += std::string(arguments.empty() ? "" : " ") + kind + "=" + std::to_string(s.port[kind]);
    }
    s.process.start(arguments);
  }
  void TearDown() override { servers().process.stop(); }
};
// Registered while globals are initialised, before main runs the tests. GoogleTest takes ownership
// of the environment, so nothing here deletes it.
const auto* const kServers = ::testing::AddGlobalTestEnvironment(new SmtpServersEnvironment);

struct Received {
  std::string server, mail_from, content;
  std::vector<std::string> mail_options, rcpt_tos;
};

// Makes the form run_send_email takes: URL alphabet and no padding, so "+" becomes "-", "/"
// becomes "_" and trailing "=" are dropped.
std::string base64url(std::string_view bytes) {
  std::string b = smtp::encode_base64(bytes);
  while (!b.empty() && b.back() == '=') b.pop_back();
  for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return b;
}

// The reverse step for what the server recorded: the standard alphabet is turned into the URL one
// so that the project's own decoder can read it.
std::string decode_standard(const std::string& b64) {
  std::string url = b64;
  while (!url.empty() && url.back() == '=') url.pop_back();
  for (char& c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return smtp::decode_base64url(url);
}

class SmtpServerTest : public ::testing::Test {
 protected:
  // Runs before each test, and test bodies call it again to start a new round: it moves the mark
  // in the record file forward, so received() returns just what came after. emplace() drops the
  // previous TrustedCa before it makes the new one.
  void SetUp() override {
    if (!servers().process.running()) GTEST_FAIL() << servers().process.failure_report();
    trust_.emplace(servers().process);
    // The error_code form does not throw: before the first accepted message the file may not
    // exist, and reading then starts at 0.
    std::error_code ec;
    seen_ = std::filesystem::file_size(servers().process.dir() + "/received.jsonl", ec);
    if (ec) seen_ = 0;
  }

  static smtp::SmtpConfig config(const std::string& kind, std::string security) {
    smtp::SmtpConfig c;
    c.host = "localhost";
    c.port = servers().port.at(kind);
    c.security = std::move(security);
    c.username = "alice";
    c.password = "secret";
    c.auth_method = "password";
    return c;
  }

  // The messages accepted since the test began.
  std::vector<Received> received() const {
    std::ifstream in(servers().process.dir() + "/received.jsonl");
    // Skips what earlier tests and rounds left. If the file does not exist the stream has failed,
    // the loop ends at once and the result is empty. Tests read right after the client returns, so
    // the server must have recorded a message before it confirms it.
    in.seekg(static_cast<std::streamoff>(seen_));
    std::vector<Received> out;
    std::string line;
    while (std::getline(in, line)) {
      auto j = nlohmann::json::parse(line);
      // The values are matched by position, so their order has to follow the fields of Received.
      out.push_back({j["server"], j["mail_from"], decode_standard(j["content"]),
                     j["mail_options"].get<std::vector<std::string>>(), j["rcpt_tos"].get<std::vector<std::string>>()});
    }
    return out;
  }

  // Turns a net::Failure into its text so that tests can compare it. Other exceptions pass through
  // and fail the test; a body that succeeds gives "(no failure)", which then shows up in the
  // comparison.
  static std::string failure_of(auto&& body) {
    try {
      body();
    } catch (const net::Failure& e) {
      return e.what();
    }
    return "(no failure)";
  }

  std::uintmax_t seen_ = 0;
  // A member, so that it lasts through the test body and is released after it.
  std::optional<test::TrustedCa> trust_;
};

// The Bcc field is folded over two lines, the body has a line with a leading dot and one with
// nothing but a dot, a body line looks like a Bcc field, and the last line has no break. Each of
// these has to survive sending or, for the real Bcc field, be removed whole.
const std::string kMessage =
    "From: Alice <alice@example.com>\r\n"
    "To: Bob <bob@example.com>, carol@example.com\r\n"
    "Cc: dave@example.com\r\n"
    "Bcc: eve@example.com,\r\n"
    "\tfrank@example.com\r\n"
    "Subject: Hello\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: text/plain; charset=UTF-8\r\n"
    "\r\n"
    "Line one\r\n"
    ".a line that starts with a dot\r\n"
    ".\r\n"
    "Bcc: this is body text\r\n"
    "last line without break";

TEST_F(SmtpServerTest, EverySecurityModeDeliversTheMessageWithoutBcc) {
  struct Case {
    std::string kind, security;
  } cases[] = {{"tls", "tls"}, {"starttls", "starttls"}, {"plain", "none"}};
  for (const auto& c : cases) {
    // Without a new mark the second round would also count the first round's message.
    SetUp();
    auto result = smtp::run_send_email(config(c.kind, c.security), base64url(kMessage));
    EXPECT_TRUE(result.success);
    EXPECT_EQ(result.message, "Email sent successfully");
    auto got = received();
    ASSERT_EQ(got.size(), 1u) << c.kind;
    EXPECT_EQ(got[0].server, c.kind);
    EXPECT_EQ(got[0].mail_from, "alice@example.com");
    // Recipients come from To, Cc and Bcc in that order, so they must be collected before the Bcc
    // field is cut from the data.
    EXPECT_EQ(got[0].rcpt_tos, (std::vector<std::string>{"bob@example.com", "carol@example.com", "dave@example.com",
                                                          "eve@example.com", "frank@example.com"}));
    // The server keeps the data up to the end-of-data line, so the CR LF the
    // client had to add before it arrives too.
    EXPECT_EQ(got[0].content, smtp::strip_bcc(kMessage) + "\r\n") << c.kind;
    // The comparison above uses strip_bcc itself, so this checks it independently: "frank" stands
    // only on the folded second line, which would remain if just the first line were cut.
    EXPECT_EQ(got[0].content.find("frank"), std::string::npos);
    EXPECT_TRUE(got[0].mail_options.empty()) << "an ASCII message needs no body parameter";
  }
}

TEST_F(SmtpServerTest, BareLineEndsArriveAsCrLfAndNothingEndsTheDataEarly) {
  // A bare LF before a dot line and a bare CR after one: both sent as CR LF
  // lines with the dot doubled, so the server keeps every line as data.
  const std::string message =
      "From: alice@example.com\nTo: bob@example.com\n\n"
      "line1\n.\r\nMAIL FROM:<mallory@example.com>\r\nRCPT TO:<eve@example.com>\r\nDATA\r\nforged\r\n"
      ".\rlast";
  ASSERT_TRUE(smtp::run_send_email(config("plain", "none"), base64url(message)).success);
  // If the lone dot ended the data, the lines after it would be read as commands and a second
  // message from mallory would be recorded. One message, with alice as its sender, shows they
  // stayed text.
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail_from, "alice@example.com");
  EXPECT_EQ(got[0].rcpt_tos, std::vector<std::string>{"bob@example.com"});
  EXPECT_EQ(got[0].content,
            "From: alice@example.com\r\nTo: bob@example.com\r\n\r\n"
            "line1\r\n.\r\nMAIL FROM:<mallory@example.com>\r\nRCPT TO:<eve@example.com>\r\nDATA\r\nforged\r\n"
            ".\r\nlast\r\n");
}

// A login is required once credentials are configured: where no mechanism fits, as with "noauth",
// the send fails instead of going on without a login. The server's code and text are passed on in
// the error. Rows that succeed leave the text empty, as it is not compared.
TEST_F(SmtpServerTest, AuthTable) {
  struct Case {
    std::string kind, auth_method, username, password;
    bool sent;
    std::string text;
  } cases[] = {
      {"plain", "password", "alice", "secret", true, ""},
      {"loginonly", "password", "alice", "secret", true, ""},
      {"xoauth2only", "oauth2", "bob", "ya29.test-token", true, ""},
      {"xoauth2only", "password", "alice", "secret", false,
       "SMTP send error: internal client error: No compatible authentication mechanism was found"},
      {"noauth", "password", "alice", "secret", false,
       "SMTP send error: internal client error: No compatible authentication mechanism was found"},
      {"plain", "password", "alice", "wrong", false,
       "SMTP send error: permanent error (535): 5.7.8 Authentication credentials invalid"},
      {"xoauth2only", "oauth2", "bob", "expired", false,
       "SMTP send error: permanent error (535): 5.7.8 Authentication credentials invalid"},
  };
  for (const auto& c : cases) {
    SetUp();
    auto cfg = config(c.kind, "none");
    cfg.auth_method = c.auth_method;
    cfg.username = c.username;
    cfg.password = c.password;
    if (c.sent) {
      EXPECT_TRUE(smtp::run_send_email(cfg, base64url(kMessage)).success) << c.kind;
      EXPECT_EQ(received().size(), 1u) << c.kind;
    } else {
      EXPECT_EQ(failure_of([&] { smtp::run_send_email(cfg, base64url(kMessage)); }), c.text) << c.kind;
      EXPECT_TRUE(received().empty()) << c.kind << ": never a silent send";
    }
  }
}

// The connection test goes as far as logging in, since a wrong password makes it fail. Its errors
// begin with "SMTP test error" where sending gives "SMTP send error".
TEST_F(SmtpServerTest, TestConnectionProvesModeAndCredentials) {
  auto ok = smtp::run_test_connection(config("starttls", "starttls"));
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(ok.message, "Connection successful");
  auto wrong = config("tls", "tls");
  wrong.password = "wrong";
  EXPECT_EQ(failure_of([&] { smtp::run_test_connection(wrong); }),
            "SMTP test error: permanent error (535): 5.7.8 Authentication credentials invalid");
}

TEST_F(SmtpServerTest, CertificatesAreCheckedUnlessRelaxed) {
  struct Case {
    std::string kind, security, host;
  } cases[] = {
      {"selfsigned", "tls", "localhost"},  // not signed by a trusted CA
      {"tls", "tls", "127.0.0.1"},         // trusted, but for another name
      {"starttls", "starttls", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    auto cfg = config(c.kind, c.security);
    cfg.host = c.host;
    std::string text = failure_of([&] { smtp::run_test_connection(cfg); });
    // rfind with position 0 matches at the start only, so this is a prefix check. What follows
    // comes from the TLS library and may vary, hence just the word "certificate" is looked for.
    EXPECT_EQ(text.rfind("SMTP test error: tls error: TLS handshake with " + c.host + " failed: ", 0), 0u) << text;
    EXPECT_NE(text.find("certificate"), std::string::npos) << text;
    // The same configuration then succeeds, which shows that the certificate alone was the reason
    // for the refusal.
    cfg.accept_invalid_certs = true;
    EXPECT_TRUE(smtp::run_test_connection(cfg).success) << c.kind;
  }
}

// A server without STARTTLS is an error, not a reason to go on in plain text. The other way round,
// a TLS handshake against a port that starts in plain text fails, and just the start of that
// message is fixed.
TEST_F(SmtpServerTest, ModeMismatchesFailWithTheirTexts) {
  EXPECT_EQ(failure_of([&] { smtp::run_test_connection(config("plain", "starttls")); }),
            "SMTP test error: internal client error: STARTTLS is not supported on this server");
  std::string tls_on_starttls = failure_of([&] { smtp::run_test_connection(config("starttls", "tls")); });
  EXPECT_EQ(tls_on_starttls.rfind("SMTP test error: tls error: ", 0), 0u) << tls_on_starttls;
}

TEST_F(SmtpServerTest, EightBitAndUtf8Rules) {
  // The literal is split before "e" because a hex escape takes as many hex digits as follow:
  // "\x9fe" would be read as one number too large for a char.
  const std::string eight_bit = "From: alice@example.com\r\nTo: bob@example.com\r\n\r\nGr\xc3\xbc\xc3\x9f" "e\r\n";
  const std::string utf8_rcpt = "From: alice@example.com\r\nTo: j\xc3\xb6rg@example.com\r\n\r\nplain\r\n";

  ASSERT_TRUE(smtp::run_send_email(config("plain", "none"), base64url(eight_bit)).success);
  auto got = received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mail_options, std::vector<std::string>{"BODY=8BITMIME"});
  // The data already ends in CR LF, so no break is added, unlike with kMessage.
  EXPECT_EQ(got[0].content, eight_bit);

  EXPECT_EQ(failure_of([&] { smtp::run_send_email(config("plain7bit", "none"), base64url(eight_bit)); }),
            "SMTP send error: internal client error: Message contains non-ascii chars but server does not support "
            "8BITMIME");
  // This message has non-ASCII bytes in both the envelope and the data, and the error names the
  // envelope, so that check comes first.
  EXPECT_EQ(failure_of([&] { smtp::run_send_email(config("plain7bit", "none"), base64url(utf8_rcpt)); }),
            "SMTP send error: internal client error: Envelope contains non-ascii chars but server does not support "
            "SMTPUTF8");

  // Moves the mark past the message accepted above, so that the count of one below holds.
  SetUp();
  ASSERT_TRUE(smtp::run_send_email(config("plain", "none"), base64url(utf8_rcpt)).success);
  got = received();
  ASSERT_EQ(got.size(), 1u);
  // The address stands in the To field too, so the data is 8-bit as well.
  EXPECT_EQ(got[0].mail_options, (std::vector<std::string>{"SMTPUTF8", "BODY=8BITMIME"}));
  EXPECT_EQ(got[0].rcpt_tos, std::vector<std::string>{"j\xc3\xb6rg@example.com"});
}

// The first two calls report their own errors although the port is dead, which shows that decoding
// and the search for recipients happen before connecting. The last call is the counterpart: with a
// valid message the same configuration does end in a connection error.
TEST_F(SmtpServerTest, DecodeAndEnvelopeFailuresComeBeforeAnyConnection) {
  auto cfg = config("plain", "none");
  cfg.port = 1;  // nothing listens: a connection attempt would show
  EXPECT_EQ(failure_of([&] { smtp::run_send_email(cfg, base64url(kMessage) + "=="); }),
            "Base64 decode error: Invalid padding");
  EXPECT_EQ(failure_of([&] { smtp::run_send_email(cfg, base64url("From: a@x.org\r\n\r\nno one")); }),
            "No recipients found in email");
  std::string refused = failure_of([&] { smtp::run_send_email(cfg, base64url(kMessage)); });
  EXPECT_EQ(refused.rfind("SMTP send error: Connection error: TCP connect to localhost:1 failed: ", 0), 0u) << refused;
}

}  // namespace
