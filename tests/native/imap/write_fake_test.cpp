// Flags, moves, deletions and append against a scripted peer: the exact
// lines on the wire, the copy route after a refused UID MOVE, refusals that
// end a call (STORE and EXPUNGE included), silent steps, and values that must
// never reach the wire.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "imap/append.hpp"
#include "imap/base64url.hpp"
#include "imap/store.hpp"
#include "support/scripted_server.hpp"
#include "support/failure_of.hpp"

using orvalix::test::failure_of;

using namespace orvalix;
using namespace orvalix::test;

namespace {

// Appended to the expected text of the timeout rows in both failure tables. A lost connection or a
// server refusal is expected without it.
const std::string kTail = " \u2014 check your server settings or network connection";
// In IMAP the server speaks first, so signed_in sends this before it waits for a client line.
const std::string kGreeting = "* OK ready\r\n";
// LOGIN uses up tag A1, which is why the scripted replies and expected lines after it start at A2.
// The name and password must stay equal to those in config_for, because the tests compare
// received() with this text byte for byte.
const std::string kLogin = "A1 LOGIN \"alice\" \"secret\"\r\n";

// Common base of the single tests and of both parameterised suites. A test builds its script with
// signed_in, starts a ScriptedServer on it, derives the config from that server, and then compares
// what run_* threw or returned and what the server received.
class WriteFake : public ::testing::Test {
 protected:
  // Limits a hundred times shorter; the texts keep the nominal seconds.
  void SetUp() override { ::setenv("ORVALIX_TEST_TIME_SCALE", "100", 1); }

  // The port is read from the running server, so the server has to exist before the config is
  // built. Security "none" keeps the session in plain text, so the script can read and answer bare
  // IMAP lines.
  static imap::ImapConfig config_for(const ScriptedServer& server) {
    imap::ImapConfig c;
    c.host = "127.0.0.1";
    c.port = server.port();
    c.security = "none";
    c.username = "alice";
    c.password = "secret";
    c.auth_method = "password";
    return c;
  }
  // Greeting and LOGIN answered; the rest of the script follows.
  static std::vector<Step> signed_in(std::vector<Step> rest) {
    // A line() step takes one client line and a send() step answers it, so the steps in rest pair
    // up with the commands from A2 on. A command added to or dropped from the client shifts these
    // pairs, and the scripts below must change with it.
    std::vector<Step> script{send(kGreeting), line(), send("A1 OK in\r\n")};
    script.insert(script.end(), rest.begin(), rest.end());
    return script;
  }
};

// Unsorted and with a repeat on purpose: the expected lines show 7,3,7, so a client that sorted or
// removed duplicates would fail. No two neighbours are consecutive, so the set is not shortened to
// a range either.
const std::vector<std::uint32_t> kUids{7, 3, 7};

TEST_F(WriteFake, EmptyUidListAnswersWithoutConnecting) {
  // There is no greeting in this script, because the calls must return before they open a
  // connection. The accepted() check at the end is the proof; the absence of an exception alone
  // would not show it.
  ScriptedServer server({hold()});
  auto c = config_for(server);
  const std::vector<std::uint32_t> none;
  const std::vector<std::string> flags{"Seen"};
  EXPECT_NO_THROW(imap::run_set_flags(c, "Nope", none, flags, true));
  EXPECT_NO_THROW(imap::run_move_messages(c, "Nope", none, "Archive"));
  EXPECT_NO_THROW(imap::run_delete_messages(c, "Nope", none));
  // Not even a refused flag is looked at.
  const std::vector<std::string> bad{"a b"};
  EXPECT_NO_THROW(imap::run_set_flags(c, "Nope", none, bad, true));
  EXPECT_FALSE(server.accepted());
}

// The BAD answer to A3 does not end the call. It switches to COPY, then STORE +Deleted, then the
// same CAPABILITY, SEARCH and EXPUNGE steps that a deletion uses. The reply to A5 contains a
// malformed FETCH line, and the tagged OK after it must still count as success.
TEST_F(WriteFake, MoveRefusedTakesTheCopyRoute) {
  // No UIDPLUS: the plain EXPUNGE is the only way to remove them.
  ScriptedServer server(signed_in({line(), send("* 3 EXISTS\r\nA2 OK [READ-WRITE] selected\r\n"),
                               line(), send("A3 BAD Unknown command MOVE\r\n"),
                               line(), send("A4 OK copied\r\n"),
                               line(), send("* 1 FETCH (FLAGS (\\Deleted))\r\n* 2 FETCH (UID 3 FLAGS broken(\r\nA5 OK\r\n"),
                               line(), send("* CAPABILITY IMAP4rev1 IDLE\r\nA6 OK\r\n"),
                               line(), send("* SEARCH\r\nA7 OK\r\n"),
                               line(), send("* 2 EXPUNGE\r\n* 1 EXPUNGE\r\nA8 OK\r\n"),
                               line(), send("* BYE\r\nA9 OK\r\n"), hold()}));
  imap::run_move_messages(config_for(server), "IN\"BOX", kUids, "Deleted \"Items\\");
  // The order protects the mail. COPY comes before the \Deleted mark, so a failed copy leaves the
  // originals unmarked, and the plain EXPUNGE follows only after the SEARCH for other marked
  // messages came back empty.
  EXPECT_EQ(server.received(), kLogin +
                                   "A2 SELECT \"IN\\\"BOX\"\r\n"
                                   "A3 UID MOVE 7,3,7 \"Deleted \\\"Items\\\\\"\r\n"
                                   "A4 UID COPY 7,3,7 \"Deleted \\\"Items\\\\\"\r\n"
                                   "A5 UID STORE 7,3,7 +FLAGS (\\Deleted)\r\n"
                                   "A6 CAPABILITY\r\n"
                                   "A7 UID SEARCH DELETED NOT UID 7,3,7\r\n"
                                   "A8 EXPUNGE\r\n"
                                   "A9 LOGOUT\r\n");
}

// Without UIDPLUS a plain EXPUNGE would take along what another client
// marked \Deleted: the mark is taken back and the deletion refused.
TEST_F(WriteFake, DeleteWithoutUidplusLeavesOthersMarkedAlone) {
  // The SEARCH answer names message 12, which is not among the UIDs of this call, and that is what
  // blocks the EXPUNGE. The last answered command is the STORE that takes the mark back; no LOGOUT
  // is scripted, since the call ends in an error.
  ScriptedServer server(signed_in({line(), send("A2 OK\r\n"), line(), send("A3 OK\r\n"), line(),
                               send("* CAPABILITY IMAP4rev1\r\nA4 OK\r\n"), line(), send("* SEARCH 12\r\nA5 OK\r\n"),
                               line(), send("A6 OK\r\n"), hold()}));
  // The text starts with EXPUNGE although no EXPUNGE was sent: it names the step that was given
  // up, and the received lines below show that it stayed off the wire.
  EXPECT_EQ(failure_of([&] { imap::run_delete_messages(config_for(server), "INBOX", kUids); }),
            "EXPUNGE failed: the server has no UIDPLUS and other messages of this folder are marked \\Deleted; "
            "expunging would remove them too");
  // A6 uses the same UID set as A3 with the sign turned round, so the marks this call set are
  // removed and message 12 is not touched.
  EXPECT_EQ(server.received(), kLogin +
                                   "A2 SELECT \"INBOX\"\r\n"
                                   "A3 UID STORE 7,3,7 +FLAGS (\\Deleted)\r\n"
                                   "A4 CAPABILITY\r\n"
                                   "A5 UID SEARCH DELETED NOT UID 7,3,7\r\n"
                                   "A6 UID STORE 7,3,7 -FLAGS (\\Deleted)\r\n");
}

// With UIDPLUS the expunge command names its own messages, so the search for others marked
// \Deleted is not needed and A5 follows directly on the capability answer.
TEST_F(WriteFake, DeleteWithUidplusExpungesOnlyTheseUids) {
  // The capability is sent as lower-case uidplus, so this also fixes that the name is matched
  // without regard to case. MOVE is offered beside it and must make no difference to a deletion.
  ScriptedServer server(signed_in({line(), send("A2 OK\r\n"), line(), send("A3 OK\r\n"), line(),
                               send("* CAPABILITY IMAP4rev1 uidplus MOVE\r\nA4 OK\r\n"), line(), send("A5 OK\r\n"),
                               line(), send("A6 OK\r\n"), hold()}));
  imap::run_delete_messages(config_for(server), "INBOX", kUids);
  EXPECT_EQ(server.received(), kLogin +
                                   "A2 SELECT \"INBOX\"\r\n"
                                   "A3 UID STORE 7,3,7 +FLAGS (\\Deleted)\r\n"
                                   "A4 CAPABILITY\r\n"
                                   "A5 UID EXPUNGE 7,3,7\r\n"
                                   "A6 LOGOUT\r\n");
}

TEST_F(WriteFake, SetFlagsWritesTheStoreItem) {
  // The untagged FETCH still shows \Seen after its removal was asked for; only the tagged OK
  // decides the result. The LOGOUT is read but not answered, and the call must return normally all
  // the same.
  ScriptedServer server(signed_in({line(), send("A2 OK\r\n"), line(),
                               send("* 1 FETCH (UID 7 FLAGS (\\Seen $Junk))\r\nA3 OK\r\n"), line(), hold()}));
  // A system flag without its backslash and in lower case, one already in wire form, and a
  // keyword. The first becomes \Seen, while the keyword must not gain a backslash.
  const std::vector<std::string> flags{"seen", "\\Flagged", "$Junk"};
  // The last argument chooses the sign: false gives -FLAGS, true gives +FLAGS as in the failure
  // rows.
  imap::run_set_flags(config_for(server), "INBOX", kUids, flags, false);
  EXPECT_EQ(server.received(), kLogin +
                                   "A2 SELECT \"INBOX\"\r\n"
                                   "A3 UID STORE 7,3,7 -FLAGS (\\Seen \\Flagged $Junk)\r\n"
                                   "A4 LOGOUT\r\n");
}

TEST_F(WriteFake, RefusedFlagNeverConnects) {
  ScriptedServer server({hold()});
  // The second name would close the parenthesised list and continue the line with text of its own.
  // The valid first flag must not be enough to start the command.
  const std::vector<std::string> flags{"Seen", "x) UID EXPUNGE 1:* (y"};
  // A value refused locally carries the same "UID STORE failed" opening as a server refusal; the
  // "validate:" part tells the two apart. The whole offending name is quoted.
  EXPECT_EQ(failure_of([&] { imap::run_set_flags(config_for(server), "INBOX", kUids, flags, true); }),
            "UID STORE failed: validate: invalid flag: \"x) UID EXPUNGE 1:* (y\"");
  EXPECT_FALSE(server.accepted());
}

// Each failing call: the script after sign-in, the call, its text, and the
// last line the client may have sent (nothing after it reached the wire).
struct FailCase {
  // Also used as the test name by the generator at the end of the table, so it has to be unique
  // and consist of letters, digits and underscores.
  const char* name;
  // Starts with the answer to A2. A trailing hold() keeps the connection open and silent, which is
  // what drives the timeout rows.
  std::vector<Step> after_login;
  enum class Call { Flags, Move, Delete } call;
  std::string folder;
  // Read for Call::Move only; the other rows leave it empty.
  std::string destination;
  std::string text;
  // Compared with the tail of what the server received, so it must include the tag and the closing
  // CR LF. A row that fails before its first command after sign-in uses kLogin here.
  std::string last_sent;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in failure output,
// where it would otherwise dump the bytes of the struct.
void PrintTo(const FailCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface rather than TestWithParam, because WriteFake already derives from
// ::testing::Test and a second copy of that base would make the fixture ambiguous.
class WriteFailures : public WriteFake, public ::testing::WithParamInterface<FailCase> {};

TEST_P(WriteFailures, TextAndWhereItStopped) {
  const FailCase& c = GetParam();
  ScriptedServer server(signed_in(c.after_login));
  auto config = config_for(server);
  const std::vector<std::string> flags{"Seen"};
  // failure_of runs the call and hands back the text of its failure, so one comparison below
  // covers both that the call failed and how it reported it.
  std::string text = failure_of([&] {
    switch (c.call) {
      case FailCase::Call::Flags: imap::run_set_flags(config, c.folder, kUids, flags, true); break;
      case FailCase::Call::Move: imap::run_move_messages(config, c.folder, kUids, c.destination); break;
      case FailCase::Call::Delete: imap::run_delete_messages(config, c.folder, kUids); break;
    }
  });
  EXPECT_EQ(text, c.text);
  std::string received = server.received();
  // Guards the subtraction in the next check: the sizes are unsigned, so a shorter received text
  // would wrap round to a huge offset and substr would throw instead of giving a readable failure.
  ASSERT_GE(received.size(), c.last_sent.size()) << received;
  EXPECT_EQ(received.substr(received.size() - c.last_sent.size()), c.last_sent) << received;
  // A failed call drops the session without a polite goodbye, whichever step it failed at.
  EXPECT_EQ(received.find("LOGOUT"), std::string::npos) << received;
}

using Call = FailCase::Call;
// The answer to SELECT in the rows that fail at a later step; the next command is therefore A3.
const std::string kSelected = "A2 OK\r\n";

// Some rows fix which step is blamed. A MOVE that loses the connection, or whose destination
// contains a line feed, is reported as UID COPY, because the copy route is entered and fails
// there; a MOVE that times out is reported as itself. A TRYCREATE answer leads to CREATE, both
// after MOVE and after COPY. A bad folder name is found only after sign-in, so LOGIN is the last
// line sent. The texts say 30s, while the scaled limit is about 0.3 seconds.
INSTANTIATE_TEST_SUITE_P(
    Write, WriteFailures,
    ::testing::Values(
        FailCase{"store_no_fails_set_flags",
                 {line(), send(kSelected), line(), send("A3 NO [CANNOT] Mailbox is read-only\r\n"), hold()},
                 Call::Flags, "INBOX", "",
                 "UID STORE failed: no response: code: None, info: Some(\"[CANNOT] Mailbox is read-only\")",
                 "A3 UID STORE 7,3,7 +FLAGS (\\Seen)\r\n"},
        FailCase{"store_silent", {line(), send(kSelected), line(), hold()}, Call::Flags, "INBOX", "",
                 "UID STORE timed out after 30s" + kTail, "A3 UID STORE 7,3,7 +FLAGS (\\Seen)\r\n"},
        FailCase{"select_refused",
                 {line(), send("A2 NO [NONEXISTENT] Mailbox doesn't exist: Gone\r\n"), hold()}, Call::Delete, "Gone",
                 "", "SELECT Gone failed: no response: code: None, info: Some(\"[NONEXISTENT] Mailbox doesn't exist: Gone\")",
                 "A2 SELECT \"Gone\"\r\n"},
        FailCase{"select_silent", {line(), hold()}, Call::Flags, "INBOX", "",
                 "SELECT INBOX timed out after 30s" + kTail, "A2 SELECT \"INBOX\"\r\n"},
        FailCase{"folder_with_line_feed", {hold()}, Call::Move, "a\nb", "Archive",
                 "SELECT a\nb failed: validate: invalid character in input: '\n'", kLogin},
        FailCase{"delete_mark_refused_no_expunge",
                 {line(), send(kSelected), line(), send("A3 BAD [CLIENTBUG] nope\r\n"), hold()}, Call::Delete,
                 "INBOX", "", "UID STORE +Deleted failed: bad response: code: None, info: Some(\"[CLIENTBUG] nope\")",
                 "A3 UID STORE 7,3,7 +FLAGS (\\Deleted)\r\n"},
        FailCase{"expunge_refused",
                 {line(), send(kSelected), line(), send("A3 OK\r\n"), line(), send("* CAPABILITY IMAP4rev1\r\nA4 OK\r\n"),
                  line(), send("* SEARCH\r\nA5 OK\r\n"), line(), send("A6 NO expunge failed\r\n"), hold()},
                 Call::Delete, "INBOX", "", "EXPUNGE failed: no response: code: None, info: Some(\"expunge failed\")",
                 "A6 EXPUNGE\r\n"},
        FailCase{"deleted_search_refused_no_expunge",
                 {line(), send(kSelected), line(), send("A3 OK\r\n"), line(), send("* CAPABILITY IMAP4rev1\r\nA4 OK\r\n"),
                  line(), send("A5 BAD no search\r\n"), hold()},
                 Call::Delete, "INBOX", "", "EXPUNGE failed: bad response: code: None, info: Some(\"no search\")",
                 "A5 UID SEARCH DELETED NOT UID 7,3,7\r\n"},
        FailCase{"expunge_silent",
                 {line(), send(kSelected), line(), send("A3 OK\r\n"), line(), send("* CAPABILITY UIDPLUS\r\nA4 OK\r\n"),
                  line(), hold()},
                 Call::Delete, "INBOX", "", "EXPUNGE timed out after 30s" + kTail, "A5 UID EXPUNGE 7,3,7\r\n"},
        FailCase{"move_silent_drops_the_session", {line(), send(kSelected), line(), hold()}, Call::Move, "INBOX",
                 "Archive", "UID MOVE timed out after 30s" + kTail, "A3 UID MOVE 7,3,7 \"Archive\"\r\n"},
        FailCase{"copy_refused_nothing_marked",
                 {line(), send(kSelected), line(), send("A3 BAD no MOVE\r\n"), line(),
                  send("A4 NO [OVERQUOTA] Quota exceeded\r\n"), hold()},
                 Call::Move, "INBOX", "Nope",
                 "UID COPY failed: no response: code: None, info: Some(\"[OVERQUOTA] Quota exceeded\")",
                 "A4 UID COPY 7,3,7 \"Nope\"\r\n"},
        FailCase{"missing_destination_not_created",
                 {line(), send(kSelected), line(), send("A3 NO [TRYCREATE] Mailbox doesn't exist: Junk\r\n"), line(),
                  send("A4 NO [NOPERM] Permission denied\r\n"), hold()},
                 Call::Move, "INBOX", "Junk",
                 "CREATE Junk failed: no response: code: None, info: Some(\"[NOPERM] Permission denied\")",
                 "A4 CREATE \"Junk\"\r\n"},
        FailCase{"copy_to_missing_destination_not_created",
                 {line(), send(kSelected), line(), send("A3 BAD no MOVE\r\n"), line(),
                  send("A4 NO [TRYCREATE] Mailbox doesn't exist: Junk\r\n"), line(),
                  send("A5 NO [NOPERM] Permission denied\r\n"), hold()},
                 Call::Move, "INBOX", "Junk",
                 "CREATE Junk failed: no response: code: None, info: Some(\"[NOPERM] Permission denied\")",
                 "A5 CREATE \"Junk\"\r\n"},
        FailCase{"copy_silent",
                 {line(), send(kSelected), line(), send("A3 BAD no MOVE\r\n"), line(), hold()}, Call::Move, "INBOX",
                 "Archive", "UID COPY timed out after 30s" + kTail, "A4 UID COPY 7,3,7 \"Archive\"\r\n"},
        FailCase{"copied_but_mark_refused_is_reported",
                 {line(), send(kSelected), line(), send("A3 BAD no MOVE\r\n"), line(), send("A4 OK\r\n"), line(),
                  send("A5 NO [SERVERBUG] store failed\r\n"), hold()},
                 Call::Move, "INBOX", "Archive",
                 "UID STORE +Deleted failed: no response: code: None, info: Some(\"[SERVERBUG] store failed\")",
                 "A5 UID STORE 7,3,7 +FLAGS (\\Deleted)\r\n"},
        FailCase{"move_connection_lost", {line(), send(kSelected), line(), close_now()}, Call::Move, "INBOX",
                 "Archive", "UID COPY failed: connection lost", "A3 UID MOVE 7,3,7 \"Archive\"\r\n"},
        FailCase{"destination_with_line_feed", {line(), send(kSelected), hold()}, Call::Move, "INBOX", "Arch\nive",
                 "UID COPY failed: validate: invalid character in input: '\n'", "A2 SELECT \"INBOX\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// APPEND

TEST_F(WriteFake, AppendSendsTheLiteralAfterTheGoAhead) {
  // 23 bytes: 11 for the subject, 2 and 2 for the line ends, 6 for the body line and 2 for its
  // end. The byte E9 alone is not valid UTF-8, so the message must pass through as bytes and not
  // as text.
  const std::string message = "Subject: hi\r\n\r\nbody \xE9\r\n";
  // The message's three lines and the CR LF that ends the command.
  ScriptedServer server(signed_in({line(), send("+ go ahead\r\n"), line(), line(), line(), line(),
                               send("A2 OK [APPENDUID 1 9] done\r\n"), line(), send("A3 OK\r\n"), hold()}));
  // The flag list is normalised before it is sent: extra blanks go and seen becomes \Seen. The
  // message is handed over in base64url and decoded by the call.
  auto stored = imap::run_append_message(config_for(server), "Sent \"x\"", std::string("( seen  $Label1 )"),
                                         imap::base64url_encode(message));
  // The two orders differ: the server's APPENDUID gives the UIDVALIDITY first (1) and then the UID
  // (9), while AppendUid holds the UID first.
  EXPECT_EQ(stored, (imap::AppendUid{9, 1}));
  // The announced size counts the message alone. The CR LF after it ends the command and is not
  // part of the literal, so adding it to the count would store two extra bytes.
  EXPECT_EQ(server.received(), kLogin + "A2 APPEND \"Sent \\\"x\\\"\" (\\Seen $Label1) {" +
                                   std::to_string(message.size()) + "}\r\n" + message +
                                   "\r\nA3 LOGOUT\r\n");
}

TEST_F(WriteFake, AppendWithoutFlagsAndEmptyMessage) {
  // After the go-ahead the only client line is the bare CR LF that ends the command, so one line()
  // is enough before the OK. The LOGOUT gets no answer, which must not spoil the result.
  ScriptedServer server(signed_in({line(), send("+ \r\n"), line(), send("A2 OK\r\n"), line(), hold()}));
  // A server without UIDPLUS says nothing of where it stored the message.
  EXPECT_EQ(imap::run_append_message(config_for(server), "INBOX", std::nullopt, ""), std::nullopt);
  // Absent flags leave out the list altogether, with no empty parentheses in its place, and a
  // message of no bytes is still announced as {0}.
  EXPECT_EQ(server.received(), kLogin + "A2 APPEND \"INBOX\" {0}\r\n\r\nA3 LOGOUT\r\n");
}

// A batch: each message's APPEND with its flags and internal date on one
// connection; a connection lost on the second throws, the first keeps its
// answer and the third is never asked for.
TEST_F(WriteFake, BatchAppendWritesTheDateAndStopsWhereTheConnectionBroke) {
  // The first message takes two line() steps, the command and then "x" with its closing CR LF. For
  // the second the server reads the command and closes in place of a go-ahead.
  ScriptedServer server(signed_in({line(), send("+ go\r\n"), line(), send("A2 OK [APPENDUID 5 1] done\r\n"),
                                   line(), close_now()}));
  // Records the indexes for which the batch requests a message, to show that messages are fetched
  // as they are needed and not all in advance.
  std::vector<std::size_t> asked;
  // Records the outcomes as they are reported. They arrive through a callback, so the first one
  // survives although the call itself ends by throwing.
  std::vector<std::pair<std::size_t, imap::AppendOutcome>> done;
  const std::string text = failure_of([&] {
    imap::run_append_batch(
        config_for(server), "INBOX", 3,
        [&](std::size_t i) {
          asked.push_back(i);
          // The date is in milliseconds since 1970: 1704459845000 is 5 January 2024, 13:04:05 UTC,
          // as expected on the wire below. The message is given as raw bytes here, not as
          // base64url.
          return imap::AppendItem{i == 0 ? std::optional<std::string>("(\\Seen)") : std::nullopt, 1704459845000, "x"};
        },
        [&](std::size_t i, imap::AppendOutcome o) { done.emplace_back(i, o); });
  });
  EXPECT_EQ(text, "APPEND failed: connection lost");
  EXPECT_EQ(asked, (std::vector<std::size_t>{0, 1}));
  // An ASSERT, since the next check reads done[0] and must not run on an empty list.
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].second.stored, (imap::AppendUid{1, 5}));
  // The second command stops at its announced size: without a go-ahead the message byte is not
  // sent.
  EXPECT_EQ(server.received(), kLogin +
                                   "A2 APPEND \"INBOX\" (\\Seen) \"05-Jan-2024 13:04:05 +0000\" {1}\r\nx\r\n"
                                   "A3 APPEND \"INBOX\" \"05-Jan-2024 13:04:05 +0000\" {1}\r\n");
}

// Only an OK completion's APPENDUID with exactly two non-zero 32-bit numbers
// names the stored copy; anything else answers none, never a wrong UID.
TEST(AppendUid, FromTheCompletion) {
  struct Case {
    const char* name;
    imap::Status status;
    std::optional<imap::ResponseCode> code;
    std::optional<imap::AppendUid> expected;
  };
  using imap::Status;
  // Builds a response code from its name and the unparsed text after it, so the rows can hold
  // malformed arguments just as a server might send them.
  const auto code = [](std::string name, std::string args) { return imap::ResponseCode{std::move(name), std::move(args)}; };
  // Expected values have the UID first, so "38505 3955" gives {3955, 38505}. The upper edge is
  // 4294967295; one more must be refused and not wrap to 0. A set such as 2:4 or a list such as
  // 2,3 is refused as well, since one message was stored and one UID is wanted.
  for (const Case& c : {
           Case{"plain", Status::Ok, code("APPENDUID", "38505 3955"), imap::AppendUid{3955, 38505}},
           Case{"largest", Status::Ok, code("APPENDUID", "4294967295 4294967295"),
                imap::AppendUid{4294967295u, 4294967295u}},
           Case{"no_code", Status::Ok, std::nullopt, std::nullopt},
           Case{"other_code", Status::Ok, code("READ-WRITE", ""), std::nullopt},
           Case{"refused", Status::No, code("APPENDUID", "1 2"), std::nullopt},
           Case{"uid_set", Status::Ok, code("APPENDUID", "1 2:4"), std::nullopt},
           Case{"uid_list", Status::Ok, code("APPENDUID", "1 2,3"), std::nullopt},
           Case{"one_number", Status::Ok, code("APPENDUID", "7"), std::nullopt},
           Case{"three_numbers", Status::Ok, code("APPENDUID", "1 2 3"), std::nullopt},
           Case{"two_blanks", Status::Ok, code("APPENDUID", "1  2"), std::nullopt},
           Case{"zero_uid", Status::Ok, code("APPENDUID", "1 0"), std::nullopt},
           Case{"zero_uidvalidity", Status::Ok, code("APPENDUID", "0 5"), std::nullopt},
           Case{"above_32_bits", Status::Ok, code("APPENDUID", "1 4294967296"), std::nullopt},
           Case{"signed", Status::Ok, code("APPENDUID", "+1 2"), std::nullopt},
           Case{"not_a_number", Status::Ok, code("APPENDUID", "1 x"), std::nullopt},
       }) {
    // Filled in by hand, with no server involved: append_uid_of is checked on the status and the
    // code alone.
    imap::StatusResponse completion;
    completion.tag = "A2";
    completion.status = c.status;
    completion.code = c.code;
    EXPECT_EQ(imap::append_uid_of(completion), c.expected) << c.name;
  }
  EXPECT_EQ(imap::to_json(imap::AppendUid{3955, 38505}).dump(), R"({"uid":3955,"uidvalidity":38505})");
  // A missing UID becomes JSON null, not an object with empty fields.
  EXPECT_EQ(imap::to_json(std::nullopt).dump(), "null");
}

struct AppendCase {
  const char* name;
  std::vector<Step> after_login;
  // nullopt sends no flag list; a string must be a full parenthesised list.
  std::optional<std::string> flags;
  // The message in base64url. SGk decodes to the two bytes Hi, hence {2} in the expected commands.
  std::string raw;
  std::string text;
  std::string received;  // after the LOGIN line
};

void PrintTo(const AppendCase& c, std::ostream* os) { *os << c.name; }

class AppendFailures : public WriteFake, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendFailures, TextAndWire) {
  const AppendCase& c = GetParam();
  ScriptedServer server(signed_in(c.after_login));
  EXPECT_EQ(failure_of([&] { imap::run_append_message(config_for(server), "Drafts", c.flags, c.raw); }), c.text);
  // Compares the complete traffic, not only its tail as WriteFailures does, so a stray LOGOUT or a
  // message sent too early would show up here too.
  EXPECT_EQ(server.received(), kLogin + c.received);
}

// A refusal or silence before the go-ahead leaves the message unsent; after it, Hi is on the wire.
// When the folder is created, APPEND is repeated from the start under a new tag, A4, and waits for
// its own go-ahead. The last three rows expect nothing after LOGIN: the bad value is found once
// signed in. The smuggling row does begin and end with parentheses, but splitting it at blanks
// gives \Seen) as its first flag, which is refused. Error texts show a backslash doubled.
INSTANTIATE_TEST_SUITE_P(
    Append, AppendFailures,
    ::testing::Values(
        AppendCase{"refused_before_go_ahead",
                   {line(), send("A2 NO [OVERQUOTA] Quota exceeded\r\n"), hold()}, "(\\Draft)", "SGk",
                   "APPEND failed: no response: code: None, info: Some(\"[OVERQUOTA] Quota exceeded\")",
                   "A2 APPEND \"Drafts\" (\\Draft) {2}\r\n"},
        // A missing folder is created and the message sent again; a refused
        // creation is the failure.
        AppendCase{"missing_folder_not_created",
                   {line(), send("A2 NO [TRYCREATE] Mailbox doesn't exist: Drafts\r\n"), line(),
                    send("A3 NO [NOPERM] Permission denied\r\n"), hold()},
                   "(\\Draft)", "SGk",
                   "CREATE Drafts failed: no response: code: None, info: Some(\"[NOPERM] Permission denied\")",
                   "A2 APPEND \"Drafts\" (\\Draft) {2}\r\nA3 CREATE \"Drafts\"\r\n"},
        AppendCase{"missing_folder_created_then_refused",
                   {line(), send("A2 NO [TRYCREATE] Mailbox doesn't exist: Drafts\r\n"), line(), send("A3 OK\r\n"),
                    line(), send("+ OK\r\n"), line(), send("A4 NO [OVERQUOTA] Quota exceeded\r\n"), hold()},
                   std::nullopt, "SGk",
                   "APPEND failed: no response: code: None, info: Some(\"[OVERQUOTA] Quota exceeded\")",
                   "A2 APPEND \"Drafts\" {2}\r\nA3 CREATE \"Drafts\"\r\nA4 APPEND \"Drafts\" {2}\r\nHi\r\n"},
        AppendCase{"refused_after_the_message",
                   {line(), send("+ OK\r\n"), line(), send("A2 NO [OVERQUOTA] Quota exceeded\r\n"), hold()},
                   std::nullopt, "SGk", "APPEND failed: no response: code: None, info: Some(\"[OVERQUOTA] Quota exceeded\")",
                   "A2 APPEND \"Drafts\" {2}\r\nHi\r\n"},
        AppendCase{"silent_after_the_message", {line(), send("+ OK\r\n"), line(), hold()}, std::nullopt, "SGk",
                   "APPEND timed out after 120s" + kTail, "A2 APPEND \"Drafts\" {2}\r\nHi\r\n"},
        AppendCase{"silent_before_go_ahead", {line(), hold()}, std::nullopt, "SGk",
                   "APPEND timed out after 120s" + kTail, "A2 APPEND \"Drafts\" {2}\r\n"},
        AppendCase{"padded_message_after_connecting", {hold()}, std::nullopt, "SGk=",
                   "base64url decode failed: padding '=' at offset 3 is not allowed", ""},
        AppendCase{"flags_not_a_list", {hold()}, "\\Seen", "SGk",
                   "APPEND failed: validate: invalid flag list: \"\\\\Seen\"", ""},
        AppendCase{"flags_smuggling_a_command", {hold()}, "(\\Seen) {2}\r\nA9 DELETE INBOX\r\n(\\Seen)", "SGk",
                   "APPEND failed: validate: invalid flag: \"\\\\Seen)\"", ""}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
