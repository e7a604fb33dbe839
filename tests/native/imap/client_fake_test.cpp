// connect, authentication and the folder steps against a scripted peer: each
// silent step gives its own time-limit text, failures give their cause texts,
// and refused values never reach the wire.
#include <gtest/gtest.h>

#include <cstdlib>

#include "imap/client.hpp"
#include "support/scripted_server.hpp"
#include "support/failure_of.hpp"

using orvalix::test::failure_of;

using namespace orvalix;
using namespace orvalix::test;

namespace {

// Closes the time-limit texts expected below; the escape is an em dash, so the comparison covers
// that character too.
const std::string kTail = " \u2014 check your server settings or network connection";

// Every limit runs 100 times faster here; the texts keep the nominal seconds.
class TimeScale : public ::testing::Environment {
 public:
  // Environments are set up before the first test runs, so the variable is in place before a
  // client connects. A 30 s limit becomes 300 ms and a 60 s one 600 ms; the final 1 overwrites a
  // value inherited from the shell.
  void SetUp() override { ::setenv("ORVALIX_TEST_TIME_SCALE", "100", 1); }
};
// Registered while globals are initialised, so that it is known before the test run starts. The
// framework takes ownership of the object, which must not be deleted here.
const auto* const kTimeScale = ::testing::AddGlobalTestEnvironment(new TimeScale);

// Needs a server that already exists, as the port is read from it. Tests that need other
// credentials or another host change the returned copy before they connect.
imap::ImapConfig config_for(const ScriptedServer& server, std::string security, std::string auth = "password") {
  imap::ImapConfig c;
  c.host = "127.0.0.1";
  c.port = server.port();
  c.security = std::move(security);
  c.username = "alice";
  c.password = "secret";
  c.auth_method = std::move(auth);
  return c;
}


const std::string kGreeting = "* OK [CAPABILITY IMAP4rev1 STARTTLS] ready\r\n";

// One row of the connection table: the script is what the peer does, in order, and text is the
// exact failure expected. A {port} in the text stands for the port, which is not known until the
// server exists.
struct Case {
  const char* name;
  std::string security;
  std::vector<Step> script;
  std::string text;
};

class ConnectTable : public ::testing::TestWithParam<Case> {};

TEST_P(ConnectTable, FailureText) {
  const Case& c = GetParam();
  ScriptedServer server(c.script);
  std::string text = failure_of([&] { imap::run_test_connection(config_for(server, c.security)); });
  std::string expected = c.text;
  auto at = expected.find("{port}");
  if (at != std::string::npos) expected.replace(at, 6, std::to_string(server.port()));
  EXPECT_EQ(text, expected);
}

// Rows that end in hold() keep the connection open and silent, so a limit has to end the wait
// unless the last reply already did. In slow_steps_pass_overall_limit both 250 ms waits stay under
// the 300 ms of a single step, but together they use 500 of the 600 ms for the whole connection,
// so the overall limit ends the TLS upgrade 100 ms later. The rows with OK inside a BYE or NO text
// check that a reply is judged by its status word, not by a search for the letters.
INSTANTIATE_TEST_SUITE_P(
    Connect, ConnectTable,
    ::testing::Values(
        Case{"none_silent", "none", {hold()}, "Reading server greeting timed out after 30s" + kTail},
        Case{"none_silent_after_greeting", "none", {send(kGreeting), line(), hold()},
             "IMAP authentication timed out after 30s" + kTail},
        Case{"starttls_silent", "starttls", {hold()}, "Reading server greeting timed out after 30s" + kTail},
        Case{"tls_silent", "tls", {hold()}, "TLS handshake with 127.0.0.1 timed out after 30s" + kTail},
        Case{"starttls_reply_silent", "starttls", {send(kGreeting), line(), hold()},
             "STARTTLS response timed out after 30s" + kTail},
        Case{"starttls_upgrade_silent", "starttls", {send(kGreeting), line(), send("a001 OK go\r\n"), hold()},
             "TLS upgrade after STARTTLS timed out after 30s" + kTail},
        Case{"slow_steps_pass_overall_limit", "starttls",
             {wait_ms(250), send(kGreeting), line(), wait_ms(250), send("a001 OK go\r\n"), hold()},
             "IMAP connection to 127.0.0.1:{port} timed out after 60s" + kTail},
        Case{"bye_greeting_with_ok_letters", "starttls", {send("* BYE not OK today\r\n"), hold()},
             "Unexpected server greeting: * BYE not OK today\r\n"},
        Case{"closed_before_greeting", "starttls", {close_now()}, "Unexpected server greeting: "},
        Case{"starttls_no", "starttls", {send(kGreeting), line(), send("a001 NO not OK here\r\n"), hold()},
             "STARTTLS rejected: a001 NO not OK here\r\n"},
        Case{"starttls_injected_after_ok", "starttls",
             {send(kGreeting), line(), send("a001 OK go\r\n* 1 EXISTS\r\n"), hold()},
             "STARTTLS rejected: a001 OK go\r\n* 1 EXISTS\r\n"},
        Case{"login_refused", "none",
             {send(kGreeting), line(), send("A1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"), hold()},
             "Login failed: no response: code: None, info: Some(\"[AUTHENTICATIONFAILED] Authentication failed.\")"},
        Case{"login_connection_lost", "none", {send(kGreeting), line(), close_now()}, "Login failed: connection lost"},
        Case{"list_silent", "none", {send(kGreeting), line(), send("A1 OK in\r\n"), line(), hold()},
             "LIST timed out after 30s" + kTail},
        Case{"list_refused", "none",
             {send(kGreeting), line(), send("A1 OK in\r\n"), line(), send("A2 NO [SERVERBUG] nope\r\n"), hold()},
             "LIST failed: no response: code: None, info: Some(\"[SERVERBUG] nope\")"}),
    [](const auto& info) { return std::string(info.param.name); });

// Mode names must match exactly, case included: TLS and Starttls are refused like ssl and the
// empty string. The accepted() check shows that the refusal comes before a connection is made.
TEST(Connect, UnknownSecurityModeTouchesNoNetwork) {
  for (std::string mode : {"TLS", "ssl", "", "Starttls"}) {
    ScriptedServer server({hold()});
    std::string text = failure_of([&] { imap::run_test_connection(config_for(server, mode)); });
    EXPECT_EQ(text, "Unknown security mode: " + mode + ". Use \"tls\", \"starttls\", or \"none\".");
    EXPECT_FALSE(server.accepted());
  }
}

TEST(Connect, RefusedPortGivesTcpText) {
  // The inner block borrows a port from a live server and destroys that server before the client
  // runs, so nothing listens there and the connect is refused.
  std::uint16_t port;
  {
    ScriptedServer closed({close_now()});
    port = closed.port();
  }
  imap::ImapConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.security = "tls";
  std::string text = failure_of([&] { imap::run_test_connection(c); });
  EXPECT_EQ(text, "TCP connect to 127.0.0.1:" + std::to_string(port) + " failed: Connection refused");
}

TEST(Connect, HostWithNulIsRefusedBeforeConnecting) {
  // The resolver would stop at the NUL: "Connected successfully" from 127.0.0.1.
  for (std::string mode : {"none", "tls", "starttls"}) {
    // The script would carry a plain session through to success, so if the host were cut at the
    // NUL, the "none" round would report a connection instead of the expected failure.
    ScriptedServer server({send(kGreeting), line(), send("A1 OK in\r\n"), line(),
                           send("* LIST () \"/\" INBOX\r\nA2 OK done\r\n"), line(), send("A3 OK bye\r\n")});
    auto c = config_for(server, mode);
    c.host = std::string("127.0.0.1\0evil.test", 19);
    EXPECT_EQ(failure_of([&] { imap::run_test_connection(c); }),
              "TCP connect to 127.0.0.1\\0evil.test:" + std::to_string(server.port()) + " failed: invalid host name")
        << mode;
    EXPECT_FALSE(server.accepted()) << mode;
  }
}

TEST(Login, LineBreakInUserNameIsRefusedBeforeSending) {
  ScriptedServer server({send(kGreeting), hold()});
  auto c = config_for(server, "none");
  // Sent as it is, this name would end the LOGIN line and put a second command, A9 DELETE INBOX,
  // on the wire. The expected text has a real line feed between its quotes, unlike the escaped NUL
  // in the XOAUTH2 rows.
  c.username = "alice\r\nA9 DELETE INBOX";
  EXPECT_EQ(failure_of([&] { imap::run_test_connection(c); }),
            "Login failed: validate: invalid character in input: '\n'");
  // The greeting was sent, yet not one byte came back: the name is checked before part of the
  // LOGIN line is written.
  EXPECT_EQ(server.received(), "");
}

TEST(Login, QuotesAreEscapedAndSplitRepliesAreRead) {
  // Every reply is sent in pieces, the tagged line split mid-word.
  ScriptedServer server({send("* OK rea"), wait_ms(20), send("dy\r\n"), line(), send("A1 O"), wait_ms(20),
                     send("K done\r\n"), line(),
                     send("* LIST (\\HasNoChildren) \"/\" {5}\r\nIN"), wait_ms(20),
                     send("BOX\r\n* LIST () \"/\" broken(\r\nA2 OK\r\n"), line(), send("A3 OK bye\r\n"), hold()});
  auto c = config_for(server, "none");
  c.username = "al\"ice";
  c.password = "p\\w";
  // The two folders are INBOX, whose five-byte literal arrives as IN and BOX, and the entry named
  // broken(, which is still counted.
  EXPECT_EQ(imap::run_test_connection(c), "Connected successfully. Found 2 folder(s).");
  // Inside quotes a quote and a backslash each get a backslash in front: al"ice goes out as
  // al\"ice and p\w as p\\w.
  EXPECT_EQ(server.received(), "A1 LOGIN \"al\\\"ice\" \"p\\\\w\"\r\nA2 LIST \"\" *\r\nA3 LOGOUT\r\n");
}

TEST(Login, SilentLogoutDoesNotChangeTheAnswer) {
  // The peer goes silent once LIST is done, so LOGOUT gets no reply. The result is already known
  // by then, and the missing reply must not turn it into a failure. LIST named no folder, hence
  // the zero.
  ScriptedServer server({send(kGreeting), line(), send("A1 OK\r\n"), line(), send("A2 OK\r\n"), hold()});
  EXPECT_EQ(imap::run_test_connection(config_for(server, "none")), "Connected successfully. Found 0 folder(s).");
}

TEST(Xoauth2, ErrorChallengeIsAnsweredEmptyThenRefused) {
  // The first, empty challenge asks for the credentials. The second one carries the error, and the
  // client has to answer it with an empty line before the server sends its tagged NO.
  ScriptedServer server({send(kGreeting), line(), send("+ \r\n"), line(), send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), line(),
                     send("A1 NO [AUTHENTICATIONFAILED] bad token\r\n"), hold()});
  auto c = config_for(server, "tls");
  c.security = "none";
  c.auth_method = "oauth2";
  c.password = "tok";
  EXPECT_EQ(failure_of([&] { imap::run_test_connection(c); }),
            "XOAUTH2 authentication failed: no response: code: None, info: Some(\"[AUTHENTICATIONFAILED] bad token\")");
  std::string payload = imap::xoauth2_payload("alice", "tok");
  // The literal is split after \x01 because a hex escape takes as many hex digits as follow:
  // joined, the a of auth would be read as part of the escape.
  EXPECT_EQ(payload, std::string("user=alice\x01" "auth=Bearer tok\x01\x01"));
  // The empty line at the end is the answer to the second challenge.
  EXPECT_EQ(server.received(), "A1 AUTHENTICATE XOAUTH2\r\ndXNlcj1hbGljZQFhdXRoPUJlYXJlciB0b2sBAQ==\r\n\r\n");
}

// NUL and ^A separate the SASL fields, so a value holding one is refused
// before AUTHENTICATE goes out.
TEST(Xoauth2, ValuesThatWouldShiftTheSaslFieldsAreRefused) {
  // Built by count, since a literal "\0" turned into a string would be empty.
  const std::string nul(1, '\0');
  struct Row {
    std::string user, token, text;
  };
  // The first user name tries to bring its own auth field: after the \x01 the rest would be read
  // as a field and not as part of the name. The second row puts the separator in the token.
  for (const Row& row : std::vector<Row>{
           {"bob\x01" "auth=Bearer x", "tok", "XOAUTH2 authentication failed: validate: invalid character in input: '\\x01'"},
           {"bob", "tok" + nul + "x", "XOAUTH2 authentication failed: validate: invalid character in input: '\\0'"},
       }) {
    ScriptedServer server({send(kGreeting), hold()});
    auto c = config_for(server, "none", "oauth2");
    c.username = row.user;
    c.password = row.token;
    EXPECT_EQ(failure_of([&] { imap::run_test_connection(c); }), row.text) << row.user;
    EXPECT_EQ(server.received().find("AUTHENTICATE"), std::string::npos) << row.user;
  }
  // The payload builder refuses the value by itself, so a caller that doesn't go through the
  // connection is covered as well.
  EXPECT_THROW(imap::xoauth2_payload("alice", "t" + nul), imap::ValidationError);
}

TEST(Xoauth2, ChallengeThatIsNotBase64) {
  // The failure text quotes the challenge without its leading "+ ", and the client gives up
  // instead of sending credentials in answer.
  ScriptedServer server({send(kGreeting), line(), send("+ not base64!\r\n"), hold()});
  auto c = config_for(server, "none", "oauth2");
  EXPECT_EQ(failure_of([&] { imap::run_test_connection(c); }),
            "XOAUTH2 authentication failed: parse: unable to parse authentication response: not base64! - invalid base64");
}

TEST(Xoauth2, MechanismNamedOtherwiseMeansLogin) {
  ScriptedServer server({send(kGreeting), line(), send("A1 NO x\r\n"), hold()});
  // Only the exact value oauth2 selects the token login here; the mechanism's own name falls
  // through to LOGIN. The failure text is left unchecked, because the first command sent is what
  // matters.
  auto c = config_for(server, "none", "XOAUTH2");
  failure_of([&] { imap::run_test_connection(c); });
  EXPECT_EQ(server.received().substr(0, 9), "A1 LOGIN ");
}

// after_login goes on from a finished login, so its first line() takes the STATUS command, tagged
// A2.
struct StatusCase {
  const char* name;
  std::string folder;
  std::vector<Step> after_login;
  std::string text;
};

class StatusTable : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusTable, FailureText) {
  const auto& c = GetParam();
  std::vector<Step> script{send(kGreeting), line(), send("A1 OK\r\n")};
  script.insert(script.end(), c.after_login.begin(), c.after_login.end());
  ScriptedServer server(script);
  EXPECT_EQ(failure_of([&] { imap::run_get_folder_status(config_for(server, "none"), c.folder); }), c.text);
}

// The line_feed_in_name script has no line() step, as the name is refused before STATUS is sent.
// In oversized_literal the announced length alone causes the failure: 99999999999 is above the
// limit of 67108864 bytes (64 MiB), and no literal data follows.
INSTANTIATE_TEST_SUITE_P(
    Status, StatusTable,
    ::testing::Values(
        StatusCase{"silent", "INBOX", {line(), hold()}, "STATUS timed out after 30s" + kTail},
        StatusCase{"missing_folder", "Nope", {line(), send("A2 NO [NONEXISTENT] Mailbox doesn't exist: Nope\r\n"), hold()},
                   "STATUS failed: no response: code: None, info: Some(\"[NONEXISTENT] Mailbox doesn't exist: Nope\")"},
        StatusCase{"line_feed_in_name", "a\nb", {hold()}, "STATUS failed: validate: invalid character in input: '\n'"},
        StatusCase{"oversized_literal", "INBOX", {line(), send("* STATUS INBOX {99999999999}\r\n"), hold()},
                   "STATUS failed: parse: literal of 99999999999 bytes exceeds the limit of 67108864 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Status, ItemsFromTheMatchingReplyOnly) {
  // The reply for inbox comes first with MESSAGES 9 and must not be mixed in. The second one
  // matches a"b once its escape is undone.
  ScriptedServer server({send(kGreeting), line(), send("A1 OK\r\n"), line(),
                     send("* STATUS \"inbox\" (MESSAGES 9)\r\n* STATUS \"a\\\"b\" (UIDVALIDITY 7 UIDNEXT 12 MESSAGES 3)\r\n"
                          "A2 OK\r\n"),
                     line(), send("A3 OK\r\n"), hold()});
  auto status = imap::run_get_folder_status(config_for(server, "none"), "a\"b");
  EXPECT_EQ(status.uidvalidity, 7u);
  EXPECT_EQ(status.uidnext, 12u);
  EXPECT_EQ(status.exists, 3u);
  // UNSEEN was asked for but is absent from the reply, so it stays 0, while the absent
  // highest_modseq is empty rather than 0.
  EXPECT_EQ(status.unseen, 0u);
  EXPECT_EQ(status.highest_modseq, std::nullopt);
  EXPECT_NE(server.received().find("A2 STATUS \"a\\\"b\" (UIDVALIDITY UIDNEXT MESSAGES UNSEEN)\r\n"), std::string::npos);
}

TEST(ListFolders, SilentListStream) {
  // One LIST entry arrives before the silence, which gives the "LIST stream" text; with no entry
  // at all the list_silent row expects plain "LIST timed out".
  ScriptedServer server({send(kGreeting), line(), send("A1 OK\r\n"), line(), send("* LIST () \"/\" a\r\n"), hold()});
  EXPECT_EQ(failure_of([&] { imap::run_list_folders(config_for(server, "none")); }),
            "LIST stream timed out after 30s" + kTail);
}

TEST(ListFolders, FoldersThatCannotBeAskedCountZero) {
  // Refused with NO and with BAD, and a name that cannot be put on a line:
  // the session stays in step, so the next folder is still asked.
  ScriptedServer server({send(kGreeting), line(), send("A1 OK\r\n"), line(),
                         send("* LIST (\\Noselect) \"/\" Parent\r\n* LIST () \"/\" Odd\r\n"
                              "* LIST () \"/\" {3}\r\na\nb\r\n* LIST (\\Sent) \"/\" \"&AMk-t&AOk-\"\r\nA2 OK\r\n"),
                         line(), send("A3 NO not selectable\r\n"), line(), send("A4 BAD no\r\n"), line(),
                         send("* STATUS \"&AMk-t&AOk-\" (MESSAGES 4 UNSEEN 2)\r\nA6 OK\r\n"), line(),
                         send("A7 OK bye\r\n"), hold()});
  auto folders = imap::run_list_folders(config_for(server, "none"));
  ASSERT_EQ(folders.size(), 4u);
  // In order: Parent is refused with NO, Odd with BAD, and the third name holds a line feed, so it
  // can't be sent in a command.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(folders[i].exists, 0u) << folders[i].raw_path;
    EXPECT_EQ(folders[i].unseen, 0u) << folders[i].raw_path;
  }
  EXPECT_EQ(folders[2].raw_path, "a\nb");
  // path is the decoded name in UTF-8 and raw_path the server's own modified UTF-7 form. STATUS
  // has to send the raw form, as that is the name the server knows.
  EXPECT_EQ(folders[3].path, "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(folders[3].raw_path, "&AMk-t&AOk-");
  EXPECT_EQ(folders[3].special_use, std::optional<std::string>("\\Sent"));
  EXPECT_EQ(folders[3].exists, 4u);
  EXPECT_EQ(folders[3].unseen, 2u);
  // The unsendable name took tag A5 and sent nothing.
  EXPECT_NE(server.received().find("A4 STATUS \"Odd\" (MESSAGES UNSEEN)\r\nA6 STATUS \"&AMk-t&AOk-\" (MESSAGES UNSEEN)\r\n"
                                   "A7 LOGOUT\r\n"),
            std::string::npos)
      << server.received();
}

// A listing whose STATUS answers stop coming fails with the cause instead of
// handing back zeros, and drops the connection without waiting for LOGOUT.
struct ListingCase {
  const char* name;
  std::vector<Step> statuses;  // from the first STATUS line on
  std::string text;
};

// The framework finds this by argument lookup, so it must stay in the namespace of ListingCase.
// Without it a parameter would be printed as a dump of its bytes.
void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

// Login takes tag A1 and LIST takes A2, so the STATUS of F0 is A3. The LIST command is consumed
// here, which is why the given steps start with the line() for the first STATUS.
std::vector<Step> fifteen_folders_then(const std::vector<Step>& statuses) {
  std::vector<Step> script{send(kGreeting), line(), send("A1 OK\r\n"), line()};
  std::string listed;
  for (int i = 0; i < 15; ++i) listed += "* LIST () \"/\" F" + std::to_string(i) + "\r\n";
  script.push_back(send(listed + "A2 OK\r\n"));
  script.insert(script.end(), statuses.begin(), statuses.end());
  return script;
}

class ListingFailures : public ::testing::TestWithParam<ListingCase> {};

TEST_P(ListingFailures, FailTheCommand) {
  const ListingCase& c = GetParam();
  ScriptedServer server(fifteen_folders_then(c.statuses));
  EXPECT_EQ(failure_of([&] { imap::run_list_folders(config_for(server, "none")); }), c.text);
  EXPECT_EQ(server.received().find("LOGOUT"), std::string::npos) << server.received();
}

// Every folder's STATUS answered after `ms`: well inside its own 30 s (0.3 s
// here), the listing's bound being 120 s and 5 s per folder.
std::vector<Step> slow_statuses(int ms) {
  std::vector<Step> steps;
  for (int i = 0; i < 15; ++i) {
    steps.push_back(line());
    steps.push_back(wait_ms(ms));
    // F0 is answered under A3 and F14 under A17, which leaves A18 for the LOGOUT below. A wrong
    // tag would leave the client waiting.
    steps.push_back(send("* STATUS F" + std::to_string(i) + " (MESSAGES 1 UNSEEN 0)\r\nA" + std::to_string(i + 3) +
                         " OK\r\n"));
  }
  steps.push_back(line());
  steps.push_back(send("A18 OK bye\r\n"));
  steps.push_back(hold());
  return steps;
}

// With F0 answered, the failures below have to name F1, the folder being waited on, and not the
// first one or the listing as a whole.
const std::string kFirstAnswered = "* STATUS F0 (MESSAGES 2 UNSEEN 1)\r\nA3 OK\r\n";

// In connection_lost_inside_a_reply the count 3 has already arrived, but the line is cut short, so
// it must not be taken as an answer. Neither may F0's good answer be returned alone: the whole
// listing fails.
INSTANTIATE_TEST_SUITE_P(
    ListFolders, ListingFailures,
    ::testing::Values(
        ListingCase{"connection_lost_mid_status", {line(), send(kFirstAnswered), line(), close_now()},
                    "STATUS F1 failed: connection lost"},
        ListingCase{"connection_lost_inside_a_reply",
                    {line(), send(kFirstAnswered), line(), send("* STATUS F1 (MESSAGES 3"), close_now()},
                    "STATUS F1 failed: connection lost"},
        ListingCase{"status_silent", {line(), send(kFirstAnswered), line(), hold()},
                    "STATUS F1 timed out after 30s" + kTail},
        ListingCase{"status_reply_that_cannot_be_framed",
                    {line(), send(kFirstAnswered), line(), send("* STATUS F1 {99999999999}\r\n"), hold()},
                    "STATUS F1 failed: parse: literal of 99999999999 bytes exceeds the limit of 67108864 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// Fifteen folders have 120 s + 15 × 5 s = 195 s (1.95 s here) for their
// replies: at 100 ms each (1.5 s) the listing comes through; at 150 ms each
// (2.25 s) it fails naming the folder it waited on.
TEST(ListFolders, BoundOfTheRepliesGrowsWithTheFolders) {
  ScriptedServer slow(fifteen_folders_then(slow_statuses(100)));
  // The 1.5 s of replies is longer than the fixed 120 s share (1.2 s here), so this passes only if
  // the 5 s per folder are added.
  EXPECT_EQ(imap::run_list_folders(config_for(slow, "none")).size(), 15u);

  ScriptedServer slower(fifteen_folders_then(slow_statuses(150)));
  std::string text = failure_of([&] { imap::run_list_folders(config_for(slower, "none")); });
  // Thirteen replies of 150 ms fill the 1.95 s, so the wait should end around F12. The prefix F1
  // also fits its neighbours F10 to F14, and the number of answered folders is left open, so small
  // timing shifts don't fail the test.
  EXPECT_EQ(text.rfind("IMAP folder listing at STATUS F1", 0), 0u) << text;
  EXPECT_NE(text.find(" of 15 folders answered) timed out after 195s" + kTail), std::string::npos) << text;
}

}  // namespace
