// The pure parts of SMTP submission: the transfer-form decoder, the
// envelope, the Bcc removal and dot-stuffing, replies and capabilities, the
// configuration record and the transport settings. No connection is opened.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "net/time_limit.hpp"
#include "base/json_read.hpp"
#include "smtp/address.hpp"
#include "smtp/base64url.hpp"
#include "smtp/envelope.hpp"
#include "smtp/message_data.hpp"
#include "smtp/protocol.hpp"
#include "smtp/transport.hpp"

using namespace orvalix;
using namespace orvalix::smtp;

namespace {

// Runs tables of inputs through each parsing or formatting function and compares the result with a
// literal expectation, usually naming the failing input in the output. Refusals are compared by
// their full message, so rewording an error in the code under test breaks these tests. The
// comparison works because this helper turns a thrown std::exception into its text and a normal
// return into "(no failure)", which makes a missing refusal an ordinary mismatch. The message and
// configuration tests start from a small valid base and alter it, and no test depends on state
// left by another.
std::string failure_of(auto&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(DecodeBase64Url, AcceptsTheUrlSafeAlphabetWithoutPadding) {
  struct Case {
    // The last case needs both URL-safe symbols: '-' is 62, '_' is 63 and '8' is 60, so the bits
    // 111110 111111 111100 regroup into 0xfb, 0xff and two zero bits left over.
    std::string in, out;
  } cases[] = {{"", ""}, {"QQ", "A"}, {"QUI", "AB"}, {"QUJD", "ABC"}, {"-_8", "\xfb\xff"}};
  for (const auto& c : cases) EXPECT_EQ(decode_base64url(c.in), c.out) << c.in;
}

TEST(DecodeBase64Url, RefusesEverythingElseWithTheDecodersText) {
  struct Case {
    std::string in, text;
  } cases[] = {
      {"QQ==", "Base64 decode error: Invalid padding"},
      {"QUI=", "Base64 decode error: Invalid padding"},
      {"QU+D", "Base64 decode error: Invalid symbol 43, offset 2."},
      {"QU/D", "Base64 decode error: Invalid symbol 47, offset 2."},
      {"QU D", "Base64 decode error: Invalid symbol 32, offset 2."},
      {"QUJD\r\nQQ", "Base64 decode error: Invalid symbol 13, offset 4."},
      {"Q=QQ", "Base64 decode error: Invalid symbol 61, offset 1."},
      {"QUJDR", "Base64 decode error: Invalid input length: 5"},
      {"QR", "Base64 decode error: Invalid last symbol 82, offset 1."},
      {"QUJ", "Base64 decode error: Invalid last symbol 74, offset 2."},
  };
  // Leftover bits must be zero. In "QR" the R is 17 (010001): two of its bits complete the byte
  // 'A' and the other four, 0001, are not zero, so symbol 82 is refused although "QQ" decodes to
  // the same letter. Five characters fail by length because a lone fifth one carries only six
  // bits. An '=' at the end counts as padding, while one in the middle counts as an invalid symbol
  // with its offset.
  for (const auto& c : cases) EXPECT_EQ(failure_of([&] { decode_base64url(c.in); }), c.text) << c.in;
}

// std::nullopt means the address is acceptable; otherwise the result is the reason that callers
// put into their own messages. The literal for the non-ASCII domain is split before "cher" because
// 'c' is a hex digit and would otherwise be read as part of the \xbc escape.
TEST(AddressCheck, NamesWhatIsWrong) {
  struct Case {
    std::string address;
    std::optional<std::string> why;
  } cases[] = {
      {"alice@example.com", std::nullopt},
      {"first.last+tag@sub.example.org", std::nullopt},
      {"\"quoted user\"@example.com", std::nullopt},
      {"root@[127.0.0.1]", std::nullopt},
      {"j\xc3\xb6rg@b\xc3\xbc" "cher.de", std::nullopt},
      {"alice", "Missing domain or user"},
      {"@example.com", "Missing domain or user"},
      {"alice@", "Missing domain or user"},
      {"<alice@example.com", "Unbalanced angle bracket"},
      {"a..b@example.com", "Invalid email user"},
      {"a b@example.com", "Invalid email user"},
      {"alice@exa_mple.com", "Invalid email domain"},
      {"alice@-example.com", "Invalid email domain"},
      {"alice@[999.1.1.1]", "Invalid email domain"},
      {"alice@example.com\r\nRCPT TO:<x@y>", "Invalid input"},
  };
  for (const auto& c : cases) EXPECT_EQ(check_address(c.address), c.why) << c.address;
}

// `headers` must end with its own line ending: the CR LF added here is then the blank line that
// separates the header from the body.
std::string message(std::string headers) { return headers + "\r\nbody\r\n"; }

TEST(ExtractEnvelope, TakesTheSenderAndTheRecipientsInOrder) {
  struct Case {
    std::string headers;
    std::string sender;
    std::vector<std::string> recipients;
  } cases[] = {
      {"From: Alice <alice@example.com>\r\nTo: bob@example.com\r\n", "alice@example.com", {"bob@example.com"}},
      {"From: a@x.org, b@x.org\r\nTo: t1@x.org, t2@x.org\r\nCc: t1@x.org\r\nBcc: hidden@x.org\r\n",
       "a@x.org",
       {"t1@x.org", "t2@x.org", "t1@x.org", "hidden@x.org"}},
      {"From: a@x.org\r\nBcc: only@x.org\r\n", "a@x.org", {"only@x.org"}},
      {"From: a@x.org\r\nTo: Team: one@x.org, two@x.org;\r\n", "a@x.org", {"one@x.org", "two@x.org"}},
      {"From: Empty:;, Real: first@x.org;\r\nTo: t@x.org\r\n", "first@x.org", {"t@x.org"}},
      {"From: a@x.org\r\nTo: undisclosed-recipients:;\r\nCc: c@x.org\r\n", "a@x.org", {"c@x.org"}},
  };
  for (const auto& c : cases) {
    Envelope e = extract_envelope(message(c.headers));
    EXPECT_EQ(e.sender, c.sender) << c.headers;
    EXPECT_EQ(e.recipients, c.recipients) << c.headers;
  }
}

TEST(ExtractEnvelope, FailsWithItsTextsBeforeAnyConnection) {
  struct Case {
    std::string headers, text;
  } cases[] = {
      {"To: bob@example.com\r\n", "No From address found in email"},
      {"From: \r\nTo: bob@example.com\r\n", "No From address found in email"},
      {"From: alice@exa_mple.com\r\nTo: bob@example.com\r\n",
       "Invalid From address 'alice@exa_mple.com': Invalid email domain"},
      {"From: alice@example.com\r\nSubject: none\r\n", "No recipients found in email"},
      {"From: alice@example.com\r\nTo: \r\n", "No recipients found in email"},
      // A recipient that cannot be written fails the send instead of
      // silently missing the message.
      {"From: alice@example.com\r\nTo: bob@exa_mple.com\r\nCc: carol@example.com\r\n",
       "Invalid recipient address 'bob@exa_mple.com': Invalid email domain"},
  };
  // A field that is present but holds no address gives the same text as a missing one, for From as
  // well as for the recipients.
  for (const auto& c : cases) EXPECT_EQ(failure_of([&] { extract_envelope(message(c.headers)); }), c.text) << c.headers;
}

TEST(StripBcc, LeavesOutTheBccFieldAndItsContinuationsOnly) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"From: a\r\nBcc: x@y\r\nTo: b\r\n\r\nBcc: in body\r\n", "From: a\r\nTo: b\r\n\r\nBcc: in body\r\n"},
      {"From: a\r\nBCC: x@y,\r\n\tz@y,\r\n w@y\r\nSubject: s\r\n\r\nb", "From: a\r\nSubject: s\r\n\r\nb"},
      {"bcc : x@y\r\nTo: b\r\n\r\n", "To: b\r\n\r\n"},
      {"From: a\r\nBccx: keep\r\nX-Bcc: keep\r\n\r\n", "From: a\r\nBccx: keep\r\nX-Bcc: keep\r\n\r\n"},
      {"From: a\nBcc: x@y\nTo: b\n\nbody", "From: a\nTo: b\n\nbody"},
      {"From: a\r\nBcc: x@y", "From: a\r\n"},
  };
  // The name matches in any case and with a space before the colon, but only as a whole, so Bccx
  // and X-Bcc stay. Lines that begin with a space or tab belong to the field above and go with it;
  // leaving them would attach hidden addresses to the preceding field. The search ends at the
  // blank line, which keeps "Bcc:" in a body, and a Bcc field without a final line ending is
  // removed too.
  for (const auto& c : cases) EXPECT_EQ(strip_bcc(c.in), c.out) << c.in;
}

TEST(DotStuff, DoublesLeadingDotsAndEndsTheData) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n.\r\n"},
      {"a\r\nb", "a\r\nb\r\n.\r\n"},
      {".start\r\n.\r\nmid.dle\r\n..two", "..start\r\n..\r\nmid.dle\r\n...two\r\n.\r\n"},
      {"", "\r\n.\r\n"},
      // Bare line ends become CR LF, and the line after one is stuffed like
      // any other: "\n.\r\n" must not reach a server that ends the data there.
      {"line1\n.\r\nMAIL FROM:<x@y>\r\n", "line1\r\n..\r\nMAIL FROM:<x@y>\r\n.\r\n"},
      {"line1\r.\r\nQUIT\r\n", "line1\r\n..\r\nQUIT\r\n.\r\n"},
      {"a\n.", "a\r\n..\r\n.\r\n"},
      {"a\n", "a\r\n.\r\n"},
      {"a\r", "a\r\n.\r\n"},
      {".", "..\r\n.\r\n"},
      {"\n", "\r\n.\r\n"},
  };
  // The closing dot must stand on a line of its own, so a line ending is added only where the text
  // lacks one. For "a\n." the LF becomes CR LF, the dot that now starts a line is doubled, CR LF
  // closes that line and ".\r\n" ends the data, giving "a\r\n..\r\n.\r\n".
  for (const auto& c : cases) EXPECT_EQ(dot_stuff(c.in), c.out) << c.in;
}

TEST(ToCrlf, MakesEveryLineEndingCrLf) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\rb\r", "a\r\nb\r\n"},
      {"a\n\rb", "a\r\n\r\nb"},      // LF then CR: two line ends
      {"a\r\r\nb", "a\r\n\r\nb"},   // a bare CR before a CR LF
      {"a\r\n\nb", "a\r\n\r\nb"},
      {"no line end", "no line end"},
      {"", ""},
      {std::string("nul\0kept\n", 9), std::string("nul\0kept\r\n", 10)},
  };
  // An existing CR LF pair counts as one ending and is not doubled. The NUL case passes explicit
  // lengths, 9 bytes in and 10 out, because a string built from the bare literal would stop at the
  // NUL.
  for (const auto& c : cases) EXPECT_EQ(to_crlf(c.in), c.out) << c.in;
}

TEST(ReplyReader, ReadsMultiLineRepliesInPieces) {
  ReplyReader reader;
  // The hyphen after the code announces further lines, so no reply is ready until a line with a
  // space after the code has arrived whole. The chunk also breaks off inside "LOGIN", which checks
  // that partial lines are kept between feeds.
  reader.feed("250-test.invalid\r\n250-AUTH PLAIN LO");
  EXPECT_FALSE(reader.next());
  reader.feed("GIN\r\n250 8BITMIME\r\n220");
  auto reply = reader.next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->code, 250);
  EXPECT_EQ(reply->lines, (std::vector<std::string>{"test.invalid", "AUTH PLAIN LOGIN", "8BITMIME"}));
  EXPECT_FALSE(reader.next());
  // The "220" that came with the end of the first reply is kept. The client can use this to notice
  // bytes that arrived before it asked for them.
  EXPECT_TRUE(reader.has_pending());
  // A bare LF is enough to end a reply line, and a code without any text is a valid reply.
  reader.feed("\n");
  EXPECT_EQ(reader.next()->code, 220);
}

TEST(ReplyReader, RefusesMalformedReplies) {
  // In order: a code of two digits, a code that is not a number, a separator that is neither space
  // nor hyphen, and a code that changes within one reply. Each case gets a new reader so that no
  // bytes carry over.
  for (std::string bad : {"25 ok\r\n", "abc ok\r\n", "250x\r\n", "250-a\r\n251 b\r\n"}) {
    ReplyReader reader;
    reader.feed(bad);
    EXPECT_THROW(reader.next(), Error) << bad;
  }
}

TEST(ReplyError, DescribesTheKindAndCode) {
  // The first digit decides the kind, 5 for permanent and 4 for transient, and the lines of a
  // reply are joined with single spaces.
  EXPECT_STREQ(reply_error(Reply{535, {"5.7.8 Authentication", "credentials invalid"}}).what(),
               "permanent error (535): 5.7.8 Authentication credentials invalid");
  EXPECT_STREQ(reply_error(Reply{451, {"try later"}}).what(), "transient error (451): try later");
  EXPECT_STREQ(Error(ErrorKind::Client, "No compatible authentication mechanism was found").what(),
               "internal client error: No compatible authentication mechanism was found");
}

TEST(Capabilities, ReadsKeywordsAndMechanisms) {
  // Both "AUTH=LOGIN" and "auth plain xoauth2" add to one list, upper-cased and in order of
  // appearance. Keyword lookup ignores case on both sides.
  Capabilities caps = parse_ehlo(Reply{250, {"mx", "8bitmime", "AUTH=LOGIN", "auth plain xoauth2", "STARTTLS"}});
  EXPECT_TRUE(caps.has("8BITMIME"));
  EXPECT_TRUE(caps.has("starttls"));
  EXPECT_FALSE(caps.has("SMTPUTF8"));
  EXPECT_EQ(caps.mechanisms, (std::vector<std::string>{"LOGIN", "PLAIN", "XOAUTH2"}));
  // The server's name on the first line is no extension.
  EXPECT_FALSE(parse_ehlo(Reply{250, {"STARTTLS"}}).has("STARTTLS"));
}

TEST(ChooseMechanism, TakesTheFirstPreferredThatIsOffered) {
  const std::vector<Mechanism> password{Mechanism::Plain, Mechanism::Login};
  const std::vector<Mechanism> oauth{Mechanism::Xoauth2};
  auto offered = [](std::vector<std::string> m) { Capabilities c; c.mechanisms = std::move(m); return c; };
  // The client's order decides, not the server's: LOGIN is offered first here, yet PLAIN is
  // chosen.
  EXPECT_EQ(choose_mechanism(password, offered({"LOGIN", "PLAIN"})), Mechanism::Plain);
  EXPECT_EQ(choose_mechanism(password, offered({"LOGIN"})), Mechanism::Login);
  EXPECT_EQ(choose_mechanism(password, offered({"XOAUTH2"})), std::nullopt);
  EXPECT_EQ(choose_mechanism(oauth, offered({"PLAIN", "XOAUTH2"})), Mechanism::Xoauth2);
  EXPECT_EQ(choose_mechanism(password, offered({})), std::nullopt);
}

TEST(MailFrom, CarriesTheBodyAndUtf8Parameters) {
  // The first flag adds SMTPUTF8 and the second BODY=8BITMIME, in that order on the line.
  EXPECT_EQ(mail_from_line("a@x.org", false, false), "MAIL FROM:<a@x.org>\r\n");
  EXPECT_EQ(mail_from_line("a@x.org", false, true), "MAIL FROM:<a@x.org> BODY=8BITMIME\r\n");
  EXPECT_EQ(mail_from_line("a@x.org", true, true), "MAIL FROM:<a@x.org> SMTPUTF8 BODY=8BITMIME\r\n");
}

TEST(LineWriters, RefuseWhatWouldChangeTheLineOrPayload) {
  // Built as a string of length one so that it can be joined on with +; a NUL written inside a
  // literal would cut the text short on conversion.
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    // Deferred as a callable so that the exception is raised inside failure_of and not while the
    // table is being built.
    std::function<std::string()> write;
    std::string text;
  } cases[] = {
      {"sender with line feed", [] { return mail_from_line("a@x.org>\nRCPT TO:<b@y", false, false); },
       "internal client error: invalid character in input: '\n'"},
      {"sender with carriage return", [] { return mail_from_line("a@x.org\r", false, false); },
       "internal client error: invalid character in input: '\r'"},
      {"sender with NUL", [&] { return mail_from_line("a@x.org" + nul, false, false); },
       "internal client error: invalid character in input: '\\0'"},
      {"recipient with CR LF", [] { return rcpt_to_line("b@x.org>\r\nDATA"); },
       "internal client error: invalid character in input: '\n'"},
      {"recipient with NUL", [&] { return rcpt_to_line("b@x.org" + nul + "c@y.org"); },
       "internal client error: invalid character in input: '\\0'"},
      // NUL separates PLAIN's fields: "alice\0admin" would shift them.
      {"PLAIN user with NUL", [&] { return plain_payload("alice" + nul + "admin", "pw"); },
       "internal client error: invalid character in input: '\\0'"},
      {"PLAIN password with NUL", [&] { return plain_payload("alice", "p" + nul + "w"); },
       "internal client error: invalid character in input: '\\0'"},
      {"XOAUTH2 user with field separator", [] { return xoauth2_payload("bob\x01" "auth=Bearer x", "t"); },
       "internal client error: invalid character in input: '\\x01'"},
      {"XOAUTH2 token with NUL", [&] { return xoauth2_payload("bob", "t" + nul); },
       "internal client error: invalid character in input: '\\0'"},
      {"LOGIN answer with NUL", [&] { return login_answer("alice" + nul + "x"); },
       "internal client error: invalid character in input: '\\0'"},
  };
  // NUL and \x01 appear escaped in the text, while CR and LF appear as they are. When an address
  // holds CR and LF together, the LF is the one named.
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.write), c.text) << c.name;
  // What the refusals leave alone: CR and LF inside a SASL value go base64
  // encoded, so they cannot reach the line.
  EXPECT_EQ(plain_payload("alice", "p\r\nw"), nul + "alice" + nul + "p\r\nw");
  EXPECT_EQ(login_answer("pa\nss"), "pa\nss");
}

// A complete record except for accept_invalid_certs, which is left out so that its default of
// false can be tested.
nlohmann::json config_json() {
  return {{"host", "mail.example.com"}, {"port", 587},         {"security", "starttls"},
          {"username", "alice"},        {"password", "secret"}, {"auth_method", "password"}};
}

TEST(SmtpConfigJson, ReadsTheObjectAndArrayForms) {
  auto c = SmtpConfig::from_json(config_json());
  EXPECT_EQ(c.port, 587);
  EXPECT_FALSE(c.accept_invalid_certs);
  auto extra = config_json();
  extra["unknown"] = 1;
  extra["accept_invalid_certs"] = true;
  EXPECT_TRUE(SmtpConfig::from_json(extra).accept_invalid_certs);
  // The array form goes by position. Six elements suffice because only the last one, the
  // certificate flag, has a default.
  auto a = SmtpConfig::from_json(nlohmann::json::array({"h", 25, "none", "u", "p", "password"}));
  EXPECT_EQ(a.host, "h");
  EXPECT_FALSE(a.accept_invalid_certs);
}

TEST(SmtpConfigJson, RefusesWithTheReadersTexts) {
  // Two fields are removed but only `port` is reported: the earlier one in the record's order is
  // named.
  auto missing = config_json();
  missing.erase("port");
  missing.erase("username");
  // An explicit null is refused and does not count as an absent flag.
  auto null_flag = config_json();
  null_flag["accept_invalid_certs"] = nullptr;
  auto big_port = config_json();
  // One above the largest 16-bit value; a plain narrowing to uint16_t would turn it into port 0.
  big_port["port"] = 65536;
  struct Case {
    nlohmann::json value;
    std::string text;
  } cases[] = {
      {missing, "missing field `port`"},
      {nlohmann::json::array({"h", 25}), "invalid length 2, expected struct SmtpConfig with 7 elements"},
      {nlohmann::json::array({"h", 25, "none", "u", "p", "password", false, 1}),
       "invalid length 8, expected fewer elements in array"},
      {"text", "invalid type: string \"text\", expected struct SmtpConfig"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of([&] { SmtpConfig::from_json(c.value); }), c.text);
  EXPECT_THROW(SmtpConfig::from_json(null_flag), json_read::Error);
  EXPECT_THROW(SmtpConfig::from_json(big_port), json_read::Error);
}

TEST(BuildTransport, FollowsTheSecurityModeAndKeepsThePort) {
  using namespace std::chrono_literals;
  // Modes are paired with each other's usual ports, 465 with starttls and 587 with tls, to show
  // that the port never selects the mode. The connect limit does follow the mode: 20 s with TLS of
  // either kind, 60 s without.
  struct Case {
    std::string security;
    std::uint16_t port;
    bool invalid_ok;
    TlsMode mode;
    std::chrono::seconds limit;
  } cases[] = {
      {"starttls", 465, false, TlsMode::StartTlsRequired, 20s},
      {"tls", 587, false, TlsMode::Implicit, 20s},
      {"tls", 465, true, TlsMode::Implicit, 20s},
      {"starttls", 587, true, TlsMode::StartTlsRequired, 20s},
      {"none", 25, true, TlsMode::None, 60s},
  };
  for (const auto& c : cases) {
    SmtpConfig config = SmtpConfig::from_json(config_json());
    config.security = c.security;
    config.port = c.port;
    config.accept_invalid_certs = c.invalid_ok;
    Transport t = build_transport(config);
    EXPECT_EQ(t.mode, c.mode) << c.security;
    EXPECT_EQ(t.port, c.port);
    EXPECT_EQ(t.connect_limit, c.limit);
    // TLS settings exist exactly when the mode uses TLS, so with "none" the certificate flag has
    // no effect even though that case sets it.
    EXPECT_EQ(t.tls.has_value(), c.mode != TlsMode::None);
    if (t.tls) EXPECT_EQ(t.tls->accept_invalid_certs, c.invalid_ok);
    EXPECT_EQ(t.client_name, "[127.0.0.1]");
  }
}

TEST(BuildTransport, ChoosesMechanismsByExactAuthMethod) {
  SmtpConfig config = SmtpConfig::from_json(config_json());
  // Only the exact lower-case "oauth2" selects XOAUTH2; "OAuth2" gets the password mechanisms.
  // Their order matters, since choose_mechanism takes the first one the server offers.
  config.auth_method = "oauth2";
  EXPECT_EQ(build_transport(config).mechanisms, std::vector<Mechanism>{Mechanism::Xoauth2});
  config.auth_method = "OAuth2";
  EXPECT_EQ(build_transport(config).mechanisms, (std::vector<Mechanism>{Mechanism::Plain, Mechanism::Login}));
}

TEST(BuildTransport, RefusesUnknownSecurityInsteadOfGoingPlain) {
  for (std::string security : {"TLS", "ssl", ""}) {
    SmtpConfig config = SmtpConfig::from_json(config_json());
    // Set after parsing, so the refusal compared below comes from build_transport. The match is
    // case-sensitive: "TLS" is as unknown as "ssl".
    config.security = security;
    EXPECT_EQ(failure_of([&] { build_transport(config); }),
              "Unknown security mode: " + security + ". Use \"tls\", \"starttls\", or \"none\".");
  }
}

}  // namespace
