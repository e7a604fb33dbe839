// The read side against a scripted peer: the raw line path's reading of
// awkward FETCH replies, its login and SELECT, the library path's fallback
// signal, the delta check after a time limit, and the diagnostic transcript.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "imap/blocking.hpp"
#include "imap/delta.hpp"
#include "imap/diagnostic.hpp"
#include "imap/fetch.hpp"
#include "imap/search.hpp"
#include "support/failure_of.hpp"
#include "support/scoped_env.hpp"
#include "support/scripted_server.hpp"

using orvalix::test::failure_of;

using namespace orvalix;
using namespace orvalix::test;

namespace {

// Security "none" lets the script see and answer plain lines. The password holds a double quote on
// purpose, so each LOGIN line also shows whether quoted strings are escaped.
imap::ImapConfig fake_config(const ScriptedServer& server, std::string auth = "password") {
  imap::ImapConfig c;
  c.host = "127.0.0.1";
  c.port = server.port();
  c.security = "none";
  c.username = "alice";
  c.password = "se\"cret";
  c.auth_method = std::move(auth);
  return c;
}


// 42 bytes with no Date header, so a message's date can only come from INTERNALDATE.
const std::string kMessage = "Subject: hi\r\nFrom: a@example.com\r\n\r\nbody\r\n";
// Writes an IMAP literal: the size in bytes, CRLF, then the bytes, so kMessage starts with "{42}".
// A wrong count would make the client read protocol text as mail or mail as protocol.
std::string literal(const std::string& bytes) { return "{" + std::to_string(bytes.size()) + "}\r\n" + bytes; }

// Greeting, login and SELECT of the raw path, up to the UID FETCH line.
std::vector<Step> raw_opening() {
  // The steps run in order, and each line() takes one line from the client. The SELECT answer
  // leaves out UIDNEXT and HIGHESTMODSEQ, so tests can see what the client reports without them.
  return {send("* OK ready\r\n"), line(), send("a1 OK logged in\r\n"), line(),
          send("* 17 EXISTS\r\n* OK [UIDVALIDITY 5] ok\r\n* OK [UNSEEN 3] ok\r\na2 OK [READ-WRITE] done\r\n"),
          line()};
}

// fetch_reply starts after the UID FETCH line has been taken. A script that lets the fetch succeed
// ends in one more line() for the LOGOUT.
std::vector<Step> raw_script(std::vector<Step> fetch_reply) {
  auto script = raw_opening();
  for (auto& step : fetch_reply) script.push_back(std::move(step));
  return script;
}

// The folder holds a quote and the set repeats UID 7, so both the quoting of the name and the
// unchanged set can be read off the wire. The two named strings live until the loop has finished.
imap::ImapFetchResult raw_fetch(ScriptedServer&, const imap::ImapConfig& config) {
  const std::string folder = "Fo\"lder", set = "7,3,7";
  return imap::run_on_own_loop(imap::raw_fetch_messages(config, folder, set));
}

}  // namespace

TEST(RawFetch, ReadsMessagesStatusAndWritesTheWire) {
  // The second reply spells its flag in lower case. An untagged EXPUNGE comes before the tagged
  // line and must be passed over: exists stays at the 17 that SELECT gave.
  ScriptedServer server(raw_script(
      {send("* 1 FETCH (UID 7 FLAGS (\\Seen \\Flagged) INTERNALDATE \"17-Jul-1996 02:44:25 +0200\" BODY[] " +
            literal(kMessage) + ")\r\n"),
       send("* 2 FETCH (UID 3 FLAGS (\\seen) BODY[] " + literal(kMessage) + ")\r\n"),
       send("* 2 EXPUNGE\r\na3 OK done\r\n"), line()}));
  auto config = fake_config(server);
  auto result = raw_fetch(server, config);
  ASSERT_EQ(result.messages.size(), 2u);
  EXPECT_EQ(result.messages[0].uid, 7u);
  EXPECT_TRUE(result.messages[0].is_read);
  EXPECT_TRUE(result.messages[0].is_starred);
  EXPECT_FALSE(result.messages[0].is_draft);
  EXPECT_EQ(result.messages[0].subject, "hi");
  // 02:44:25 at +0200 is 00:44:25 UTC on 17 July 1996, which is 837564265 seconds after the epoch.
  // Ignoring the zone would give a value 7200 higher.
  EXPECT_EQ(result.messages[0].date, 837564265);  // no Date header: the INTERNALDATE
  EXPECT_EQ(result.messages[0].raw_size, kMessage.size());
  EXPECT_FALSE(result.messages[1].is_read);  // "\seen" is not the system flag
  EXPECT_EQ(result.folder_status.exists, 17u);
  EXPECT_EQ(result.folder_status.uidvalidity, 5u);
  // SELECT did not name a UIDNEXT, so the field stays 0, while a missing HIGHESTMODSEQ is nullopt.
  EXPECT_EQ(result.folder_status.uidnext, 0u);
  EXPECT_EQ(result.folder_status.unseen, 0u);  // [UNSEEN 3] is a position, not a count
  EXPECT_EQ(result.folder_status.highest_modseq, std::nullopt);
  std::string wire = server.received();
  // On the wire the quote in the password and in the folder name stands behind a backslash.
  // Unescaped, it would end the quoted string early.
  EXPECT_NE(wire.find("a1 LOGIN \"alice\" \"se\\\"cret\"\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("a2 SELECT \"Fo\\\"lder\"\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("a3 UID FETCH 7,3,7 (UID FLAGS INTERNALDATE BODY.PEEK[])\r\n"), std::string::npos) << wire;
  EXPECT_NE(wire.find("a4 LOGOUT\r\n"), std::string::npos) << wire;
}

// One reply to the UID FETCH and its outcome. With a failure text set, messages and read are not
// looked at. Otherwise messages is the exact count, and read is compared with the last message
// only.
struct RawCase {
  const char* name;
  std::vector<Step> fetch_reply;
  std::size_t messages;  // when it succeeds
  std::string failure;   // empty: succeeds
  bool read = false;
};

class RawFetchReplies : public ::testing::TestWithParam<RawCase> {};

TEST_P(RawFetchReplies, Outcome) {
  const RawCase& c = GetParam();
  ScriptedServer server(raw_script(c.fetch_reply));
  auto config = fake_config(server);
  if (!c.failure.empty()) {
    // The whole text is compared. For a refused FETCH that includes the tagged line with its CRLF.
    EXPECT_EQ(failure_of([&] { raw_fetch(server, config); }), c.failure);
    return;
  }
  auto result = raw_fetch(server, config);
  ASSERT_EQ(result.messages.size(), c.messages);
  // back() on an empty vector is undefined, so the flag is checked only when a message is
  // expected.
  if (c.messages > 0) {
    EXPECT_EQ(result.messages.back().is_read, c.read);
  }
}

// Messages without a usable UID or body are dropped without failing the fetch: UID 0, a quoted
// body and an empty literal each cost only their own message. Failures of the stream end it.
// break_inside_literal announces 500 bytes and sends 12 before closing. The two huge literals are
// refused by their announced size, 99999999999 against a limit of 67108864: the peer sends no byte
// of them and just holds, so a client that began to read would run into a timeout with another
// text.
INSTANTIATE_TEST_SUITE_P(
    Replies, RawFetchReplies,
    ::testing::Values(
        // UID after the literal: the body is read past, the stream stays in step.
        RawCase{"uid_after_literal",
                {send("* 1 FETCH (BODY[] " + literal(kMessage) + " UID 9)\r\n"),
                 send("* 2 FETCH (UID 7 BODY[] " + literal(kMessage) + ")\r\na3 OK done\r\n"), line()},
                1, ""},
        // FLAGS after the literal stand on the discarded line: not read.
        RawCase{"flags_after_literal",
                {send("* 1 FETCH (UID 7 BODY[] " + literal(kMessage) + " FLAGS (\\Seen))\r\na3 OK done\r\n"), line()},
                1, "", false},
        RawCase{"uid_zero", {send("* 1 FETCH (UID 0 BODY[] " + literal(kMessage) + ")\r\na3 OK done\r\n"), line()}, 0, ""},
        RawCase{"quoted_body", {send("* 1 FETCH (UID 7 BODY[] \"Subject: x\")\r\na3 OK done\r\n"), line()}, 0, ""},
        RawCase{"unparsable_message_is_skipped",
                {send("* 1 FETCH (UID 7 BODY[] {0}\r\n)\r\n* 2 FETCH (UID 8 BODY[] " + literal(kMessage) +
                      ")\r\na3 OK done\r\n"),
                 line()},
                1, ""},
        RawCase{"tagged_no", {send("a3 NO [SERVERBUG] broken\r\n")}, 0, "FETCH failed: a3 NO [SERVERBUG] broken\r\n"},
        RawCase{"tagged_bad", {send("a3 BAD nope\r\n")}, 0, "FETCH failed: a3 BAD nope\r\n"},
        RawCase{"break_mid_fetch",
                {send("* 1 FETCH (UID 7 BODY[] " + literal(kMessage) + ")\r\n"), close_now()},
                0, "Connection closed during FETCH"},
        RawCase{"break_inside_literal", {send("* 1 FETCH (UID 7 BODY[] {500}\r\nSubject: cut"), close_now()}, 0,
                "read literal for UID 7: End of file"},
        RawCase{"huge_claimed_literal", {send("* 1 FETCH (UID 7 BODY[] {99999999999}\r\n"), hold()}, 0,
                "read literal for UID 7: literal of 99999999999 bytes exceeds the limit of 67108864 bytes"},
        RawCase{"huge_literal_without_uid", {send("* 1 FETCH (BODY[] {99999999999}\r\n"), hold()}, 0,
                "discard literal: literal of 99999999999 bytes exceeds the limit of 67108864 bytes"},
        RawCase{"silent_fetch", {hold()}, 0, "FETCH timeout"},
        RawCase{"invalid_utf8_line", {send("* 1 FETCH (UID 7 X \xFF)\r\n"), hold()}, 0,
                "FETCH read: stream did not contain valid UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// The error carries the server's tagged line unchanged, CRLF included, behind the tag of the
// command that failed.
TEST(RawFetch, LoginRefusalIsTheTaggedLine) {
  ScriptedServer server({send("* OK ready\r\n"), line(), send("a1 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n"),
                     hold()});
  auto config = fake_config(server);
  EXPECT_EQ(failure_of([&] { raw_fetch(server, config); }),
            "a1 failed: a1 NO [AUTHENTICATIONFAILED] Invalid credentials\r\n");
}

TEST(RawFetch, XoauthErrorContinuationGetsAnEmptyLineAndEndsInItsNo) {
  // After the "+" line the server waits for an answer and sends its NO only once it has one. The
  // second line() is that answer. A client that took "+" for the end would never see the reason
  // for the refusal.
  ScriptedServer server({send("* OK ready\r\n"), line(), send("+ eyJzdGF0dXMiOiI0MDEifQ==\r\n"), line(),
                     send("a1 NO [AUTHENTICATIONFAILED] token expired\r\n"), hold()});
  auto config = fake_config(server, "oauth2");
  EXPECT_EQ(failure_of([&] { raw_fetch(server, config); }),
            "a1 failed: a1 NO [AUTHENTICATIONFAILED] token expired\r\n");
  std::string wire = server.received();
  // The first 24 characters are the command and its mechanism, the other three the start of the
  // base64 response, which goes on the same line and not in a second step.
  EXPECT_EQ(wire.substr(0, 27), "a1 AUTHENTICATE XOAUTH2 dXN");
  EXPECT_EQ(wire.substr(wire.size() - 4), "\r\n\r\n");  // the command line, then the empty answer
}

TEST(RawFetch, OtherTagsDoNotEndTheWait) {
  // "a10" begins with "a1", so comparing only the first characters would take this line for the
  // login's answer. The client must go on waiting until its limit.
  ScriptedServer server({send("* OK ready\r\n"), line(), send("a10 OK not mine\r\n"), hold()});
  auto config = fake_config(server);
  EXPECT_EQ(failure_of([&] { raw_fetch(server, config); }), "a1: timeout");
}

// ---- library path --------------------------------------------------------------

namespace {

// The library path numbers its commands with a capital A, which tells its lines apart from the raw
// path's. Here A1 is LOGIN, A2 SELECT, A3 the UID FETCH and A4 the LOGOUT. fetch_reply must bring
// its own A3 line, or the client keeps waiting. SELECT reports three messages, so a fetch without
// a result is not explained by an empty folder.
std::vector<Step> library_script(std::string fetch_reply) {
  return {send("* OK ready\r\n"), line(), send("A1 OK in\r\n"), line(),
          send("* 3 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\n* OK [UIDNEXT 12] ok\r\nA2 OK [READ-WRITE] selected\r\n"),
          line(), send(std::move(fetch_reply)), line(), send("* BYE bye\r\nA4 OK out\r\n"), hold()};
}

// Only the failure text is returned. A test that needs the result calls fetch_messages itself.
std::string library_fetch(const imap::ImapConfig& config) {
  const std::string folder = "INBOX", set = "12,5,12";
  return failure_of([&] { imap::run_on_own_loop(imap::fetch_messages(config, folder, set)); });
}

}  // namespace

TEST(LibraryFetch, RefusedFetchOfAFullFolderSignalsTheRawPath) {
  ScriptedServer server(library_script("A3 BAD [SERVERBUG] cannot\r\n"));
  // The text is a signal with the folder's name after the colon, so a change to its wording
  // changes what a caller has to compare with.
  EXPECT_EQ(library_fetch(fake_config(server)), "LIBRARY_FETCH_EMPTY:INBOX");
  EXPECT_NE(server.received().find("A3 UID FETCH 12,5,12 (UID FLAGS INTERNALDATE BODY.PEEK[])\r\n"),
            std::string::npos);
  // A refusal is a complete answer, so the session is still in step and is closed in the regular
  // way.
  EXPECT_NE(server.received().find("A4 LOGOUT\r\n"), std::string::npos);
}

// The literal is whole, but the quoted string after it never closes, so the response cannot be
// parsed. Although the server ends with OK, this must count as a failure of the path and not as
// "no such messages".
TEST(LibraryFetch, UnreadableResponsesSignalTheRawPath) {
  ScriptedServer server(library_script("* 1 FETCH (UID 12 BODY[] {3}\r\nabc \"unterminated)\r\nA3 OK done\r\n"));
  EXPECT_EQ(library_fetch(fake_config(server)), "LIBRARY_FETCH_EMPTY:INBOX");
}

// The FETCH line has neither a UID nor a body: it is a flag update the server may send at any
// time. It can be read, and the command ends with OK, so the answer is an empty success and not
// the signal above, even though the folder holds three messages.
TEST(LibraryFetch, ExpungedUidsAreAnEmptySuccess) {
  ScriptedServer server(library_script("* 2 FETCH (FLAGS (\\Seen))\r\nA3 OK done\r\n"));
  auto config = fake_config(server);
  const std::string folder = "INBOX", set = "12,5,12";
  auto result = imap::run_on_own_loop(imap::fetch_messages(config, folder, set));
  EXPECT_TRUE(result.messages.empty());
  EXPECT_EQ(result.folder_status.exists, 3u);
  EXPECT_EQ(result.folder_status.uidvalidity, 9u);
  EXPECT_EQ(result.folder_status.uidnext, 12u);
}

// The check comes before any connection, which accepted() confirms.
TEST(LibraryFetch, NoUidsNeverConnect) {
  ScriptedServer server({hold()});
  EXPECT_EQ(failure_of([&] { imap::run_fetch_messages(fake_config(server), "INBOX", {}); }), "No UIDs provided");
  EXPECT_FALSE(server.accepted());
}

// ---- a failed step and LOGOUT ------------------------------------------------------

namespace {

// Stands at the end of the timeout texts. Refusals carry the server's own reason and go without
// it.
const std::string kTail = " \u2014 check your server settings or network connection";

// Greeting, LOGIN and SELECT of INBOX answered; the rest of the script follows.
std::vector<Step> selected(std::vector<Step> rest, std::string select_reply = "A2 OK [READ-WRITE] selected\r\n") {
  // An empty select_reply leaves SELECT unanswered, which is how sync_select_silent reaches that
  // step's limit.
  std::vector<Step> script{send("* OK ready\r\n"), line(), send("A1 OK in\r\n"), line(), send(std::move(select_reply))};
  script.insert(script.end(), rest.begin(), rest.end());
  return script;
}

// A step that times out leaves the server's answer still to come, so the
// session is dropped; a step the server refused leaves it in step, and the
// commands that log out after a failure still do.
struct AfterFailure {
  // script is the peer's side, call the command under test, text the whole failure text, and
  // logs_out tells whether LOGOUT must appear among the received lines.
  const char* name;
  std::vector<Step> script;
  std::function<void(const imap::ImapConfig&)> call;
  std::string text;
  bool logs_out;
};

// googletest finds this function through the parameter's namespace, so it must stay beside the
// type. Without it a failing case would be shown as raw bytes.
void PrintTo(const AfterFailure& c, std::ostream* os) { *os << c.name; }

class FailedSteps : public ::testing::TestWithParam<AfterFailure> {};

void fetch_inbox(const imap::ImapConfig& c) { imap::run_fetch_messages(c, "INBOX", {4, 5}); }
void search_inbox(const imap::ImapConfig& c) { imap::run_search_folder(c, "INBOX", std::nullopt); }
// A batch size of 50 takes both UIDs of the scripted search in one fetch, so the silence after it
// falls on the first batch.
void sync_inbox(const imap::ImapConfig& c) { imap::run_sync_folder(c, "INBOX", 50, std::nullopt); }
void body_of_7(const imap::ImapConfig& c) { imap::run_fetch_message_body(c, "INBOX", 7); }

}  // namespace

// The config has no time limits of its own. The texts name the full limits, such as 120s, even
// when the time scale shortens the real wait.
TEST_P(FailedSteps, LogoutOnlyOnASessionInStep) {
  const AfterFailure& c = GetParam();
  ScriptedServer server(c.script);
  EXPECT_EQ(failure_of([&] { c.call(fake_config(server)); }), c.text);
  // Comparing two booleans checks both directions: a LOGOUT on a dropped session fails the test
  // just as a missing one does on a session in step.
  EXPECT_EQ(server.received().find("LOGOUT") != std::string::npos, c.logs_out) << server.received();
}

// The refused SELECT is A2, so the LOGOUT that follows is A3 and the script answers it. In the
// silent cases the script only holds, as no further command may come. fetch_reply_stops_midway
// announces 40 bytes and sends 12: a LOGOUT answer would be read as part of the missing 28.
// sync_batch_silent answers the search first, so the limit that runs out is the fetch's and not
// the search's.
INSTANTIATE_TEST_SUITE_P(
    Commands, FailedSteps,
    ::testing::Values(
        AfterFailure{"fetch_silent", selected({line(), hold()}), fetch_inbox,
                     "UID FETCH INBOX timed out after 120s" + kTail, false},
        AfterFailure{"fetch_reply_stops_midway",
                     selected({line(), send("* 1 FETCH (UID 4 BODY[] {40}\r\nSubject: x\r\n"), hold()}), fetch_inbox,
                     "UID FETCH INBOX timed out after 120s" + kTail, false},
        AfterFailure{"fetch_select_refused",
                     selected({line(), send("A3 OK bye\r\n"), hold()}, "A2 NO [NONEXISTENT] gone\r\n"), fetch_inbox,
                     "SELECT INBOX failed: no response: code: None, info: Some(\"[NONEXISTENT] gone\")", true},
        AfterFailure{"search_silent", selected({line(), hold()}), search_inbox,
                     "UID SEARCH ALL INBOX timed out after 60s" + kTail, false},
        AfterFailure{"search_select_refused",
                     selected({line(), send("A3 OK bye\r\n"), hold()}, "A2 NO [NONEXISTENT] gone\r\n"), search_inbox,
                     "SELECT INBOX failed: no response: code: None, info: Some(\"[NONEXISTENT] gone\")", true},
        AfterFailure{"sync_batch_silent", selected({line(), send("* SEARCH 5 4\r\nA3 OK\r\n"), line(), hold()}),
                     sync_inbox, "UID FETCH INBOX timed out after 120s" + kTail, false},
        AfterFailure{"sync_select_silent", selected({hold()}, ""), sync_inbox,
                     "SELECT INBOX timed out after 30s" + kTail, false},
        AfterFailure{"message_body_silent", selected({line(), hold()}), body_of_7,
                     "UID FETCH for UID 7 timed out after 120s" + kTail, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FailedSteps, StalledFetchAnswersAtItsOwnLimit) {
  // A scale of 20 makes the 120 s limit 6 s and the LOGOUT wait 1.5 s, wide
  // enough apart to tell "at the limit" from "after the limit and LOGOUT".
  ScopedEnv scale("ORVALIX_TEST_TIME_SCALE", "20");
  ScriptedServer server(selected({line(), hold()}));
  const auto config = fake_config(server);
  // Taken after the server and the config are ready, so that only the command itself is measured.
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of([&] { fetch_inbox(config); }), "UID FETCH INBOX timed out after 120s" + kTail);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, net::scaled(std::chrono::seconds(120)));
  // The window runs from 6 s to 6.75 s, half of the LOGOUT wait above the limit. A client that
  // also waited for LOGOUT would take about 7.5 s and fall outside.
  EXPECT_LT(took, net::scaled(std::chrono::seconds(120)) + net::scaled(std::chrono::seconds(30)) / 2);
}

// ---- delta check -------------------------------------------------------------------

TEST(DeltaCheck, AfterATimeLimitALateReplyIsNeverTakenForTheNextFolder) {
  // Folder one answers; folder two's SELECT answer never comes in time. The
  // session is dropped; the fake takes no second connection, so the rest is
  // left out instead of being read off the first session.
  ScriptedServer server({send("* OK ready\r\n"), line(), send("A1 OK in\r\n"), line(),
                     send("* 4 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\nA2 OK selected\r\n"), line(),
                     send("* SEARCH 8 6 6\r\nA3 OK done\r\n"), line(), wait_ms(600),
                     send("* OK [UIDVALIDITY 99] late\r\nA4 OK selected\r\n"), hold()});
  // One is known up to UID 5 under UIDVALIDITY 7, which matches the SELECT answer. Two and Three
  // are there to be cut off: the late A4 answer carries UIDVALIDITY 99, and it must not turn up in
  // a result for either.
  std::vector<imap::DeltaCheckRequest> folders{{"One", 5, 7}, {"Two", 0, 0}, {"Three", 0, 0}};
  auto results = imap::run_delta_check(fake_config(server), folders);
  ASSERT_EQ(results.size(), 1u) << server.received();
  EXPECT_EQ(results[0].folder, "One");
  // The server answered "8 6 6". The result is sorted and holds each UID once.
  EXPECT_EQ(results[0].new_uids, (std::vector<std::uint32_t>{6, 8}));
  // The search starts one above the last known UID: 5 gives 6:*.
  EXPECT_NE(server.received().find("A3 UID SEARCH UID 6:*\r\n"), std::string::npos) << server.received();
}

TEST(DeltaCheck, WithoutQresyncEveryHeldUidIsAskedForAndAMissingOneIsGone) {
  // ENABLE refused: the stored mod-sequence cannot be used, so the window of
  // held UIDs is fetched whole; UIDNEXT 7 above last UID 6 sends no search.
  ScriptedServer server({send("* OK ready\r\n"), line(), send("A1 OK in\r\n"), line(), send("A2 BAD what\r\n"),
                         line(),
                         send("* 3 EXISTS\r\n* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 7] ok\r\n"
                              "* OK [HIGHESTMODSEQ 90] ok\r\nA3 OK selected\r\n"),
                         line(),
                         send("* 1 FETCH (UID 2 FLAGS (\\Seen))\r\n* 2 FETCH (UID 4 FLAGS ())\r\n"
                              "* 3 FETCH (FLAGS (\\Flagged \\Seen) UID 6)\r\nA4 OK done\r\n"),
                         line(), send("A5 OK bye\r\n"), hold()});
  // Last UID 6, UIDVALIDITY 7, window from UID 2, stored mod-sequence 80. The server offers 90,
  // but with ENABLE refused it cannot report expunged UIDs as VANISHED, so the 80 goes unused and
  // the range 2:6 is fetched.
  imap::DeltaCheckRequest held{"One", 6, 7, 2, 80};
  auto results = imap::run_delta_check(fake_config(server), {held});
  ASSERT_EQ(results.size(), 1u) << server.received();
  EXPECT_NE(server.received().find("A4 UID FETCH 2:6 (UID FLAGS)\r\n"), std::string::npos) << server.received();
  EXPECT_EQ(server.received().find("SEARCH"), std::string::npos) << server.received();
  EXPECT_TRUE(results[0].new_uids.empty());
  // The value from SELECT is still handed back, although this check could not make use of the
  // stored one.
  EXPECT_EQ(results[0].highest_modseq, 90u);
  ASSERT_TRUE(results[0].changes.has_value());
  EXPECT_FALSE(results[0].changes->since_modseq);
  using Runs = std::vector<imap::UidRun>;
  // The server named 2, 4 and 6 out of 2 to 6. 3 and 5 are absent from the runs, and in a listing
  // with since_modseq false that means they are gone.
  EXPECT_EQ(results[0].changes->uids, (Runs{{2, 2}, {4, 4}, {6, 6}}));
  // The third reply puts its UID behind the flags. The order inside a FETCH list must not matter,
  // or UID 6 would be lost here.
  EXPECT_EQ(results[0].changes->seen, (Runs{{2, 2}, {6, 6}}));
  EXPECT_EQ(results[0].changes->flagged, (Runs{{6, 6}}));
}

// A request may be an object with named fields or an array in the order folder, last_uid,
// uidvalidity.
TEST(DeltaCheck, RequestsReadBothShapes) {
  auto a = imap::DeltaCheckRequest::from_json(nlohmann::json::parse(R"({"folder":"X","last_uid":3,"uidvalidity":4})"));
  auto b = imap::DeltaCheckRequest::from_json(nlohmann::json::parse(R"(["X",3,4])"));
  EXPECT_EQ(a.folder, b.folder);
  EXPECT_EQ(a.last_uid, b.last_uid);
  EXPECT_EQ(a.uidvalidity, 4u);
  // The fields for held messages are optional in the object form and read as 0 when left out.
  EXPECT_EQ(a.stored_low, 0u);
  EXPECT_EQ(a.modseq, 0u);
  auto held = imap::DeltaCheckRequest::from_json(nlohmann::json::parse(
      R"({"folder":"X","last_uid":3,"uidvalidity":4,"stored_low":2,"modseq":12345678901})"));
  EXPECT_EQ(held.stored_low, 2u);
  // Larger than 4294967295, so a 32-bit field would cut it off.
  EXPECT_EQ(held.modseq, 12345678901u);
  // Gives the error's text, or "(none)" when the input was accepted, so a missing error shows up
  // as a plain difference.
  auto error = [](const char* text) {
    try {
      imap::DeltaCheckRequest::from_json(nlohmann::json::parse(text));
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("(none)");
  };
  EXPECT_EQ(error(R"({"folder":"X","uidvalidity":4})"), "missing field `last_uid`");
  // An array must have exactly three elements, and the texts for too few and too many differ. The
  // object form is the way to pass stored_low and modseq.
  EXPECT_EQ(error(R"(["X",3])"), "invalid length 2, expected struct DeltaCheckRequest with 3 elements");
  EXPECT_EQ(error(R"(["X",3,4,5])"), "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(error(R"("X")"), "invalid type: string \"X\", expected struct DeltaCheckRequest");
}

// ---- diagnostic ------------------------------------------------------------------

TEST(RawDiagnostic, TranscriptOfTheServersAnswers) {
  // The login and the SELECT are both refused, and the diagnostic still sends the next command,
  // since its purpose is to show the answers. The FETCH reply is cut in the middle of a word by a
  // 700 ms pause, and the two pieces must join without a gap or a timeout mark.
  ScriptedServer server({send("* OK ready\r\n"), line(), send("a1 NO [AUTHENTICATIONFAILED] no\r\n"), line(),
                     send("a2 NO not logged in\r\n"), line(), send("* 1 FETCH (UID 4 FL"), wait_ms(700),
                     send("AGS (\\Seen))\r\na3 BAD \xFF\r\n"), line()});
  std::string transcript = imap::run_raw_fetch_diagnostic(fake_config(server), "INBOX", "1:*");
  // The byte FF is not valid UTF-8 and becomes U+FFFD, written EF BF BD, where the raw fetch path
  // fails on such a line.
  EXPECT_EQ(transcript,
            "S: * OK ready\r\nS: a1 NO [AUTHENTICATIONFAILED] no\r\nS: a2 NO not logged in\r\n"
            "FETCH response:\n* 1 FETCH (UID 4 FLAGS (\\Seen))\r\na3 BAD \xEF\xBF\xBD\r\n");
  EXPECT_NE(server.received().find("a3 UID FETCH 1:* (UID FLAGS)\r\n"), std::string::npos);
}

TEST(RawDiagnostic, SilenceDuringTheFetchIsMarked) {
  ScriptedServer server({send("* OK ready\r\n"), line(), send("a1 OK in\r\n"), line(), send("a2 OK sel\r\n"), line(),
                     hold()});
  std::string transcript = imap::run_raw_fetch_diagnostic(fake_config(server), "INBOX", "1");
  // The last 25 characters are the 16 of the heading with its line feed and the 9 of the mark. A
  // silent fetch yields a transcript, not an exception.
  EXPECT_EQ(transcript.substr(transcript.size() - 25), "FETCH response:\n[timeout]");
}

TEST(RawDiagnostic, UnsendableValuesAreRefusedBeforeConnecting) {
  const std::string values = "The user name, password and folder must not hold a line break or a NUL";
  const std::string range = "uidRange may hold only digits, \"*\", \":\" and \",\": ";
  struct Case {
    const char* name;
    // Values with a NUL are built with an explicit length in the table below, as in ("p\0w", 3).
    // From a plain literal the string would end at the NUL and the case would test nothing.
    std::string username, password, folder, uid_range, text;
  } cases[] = {
      {"line feed in folder", "alice", "pw", "IN\nBOX", "1", values},
      {"carriage return in user", "alice\r", "pw", "INBOX", "1", values},
      {"NUL in user", std::string("alice\0admin", 11), "pw", "INBOX", "1", values},
      {"NUL in password", "alice", std::string("p\0w", 3), "INBOX", "1", values},
      {"NUL in folder", "alice", "pw", std::string("INBOX\0x", 7), "1", values},
      {"fetch items in range", "alice", "pw", "INBOX", "1 BODY[]", range + "1 BODY[]"},
  };
  for (const auto& c : cases) {
    // A new server for every case, so accepted() speaks for that case alone.
    ScriptedServer server({hold()});
    auto config = fake_config(server);
    config.username = c.username;
    config.password = c.password;
    EXPECT_EQ(failure_of([&] { imap::run_raw_fetch_diagnostic(config, c.folder, c.uid_range); }), c.text) << c.name;
    EXPECT_FALSE(server.accepted()) << c.name;
  }
}

// Unlike the diagnostic, the raw path checks a value just before the line that would carry it. The
// connection is already open by then, and a bad folder name is noticed only after the login.
TEST(RawFetch, UnsendableValuesAreRefusedBeforeTheirLine) {
  // Joined as a std::string, the NUL stays in the value.
  const std::string nul(1, '\0');
  struct Case {
    const char* name;
    // sent is everything the peer may have received: nothing when the login line is refused, the
    // LOGIN line alone when the folder is.
    std::string username, folder, text, sent;
    // Stands last with a default, so only the XOAUTH2 case has to name it. There ^A separates the
    // fields of the login string, so one inside the user name would start a field of its own.
    std::string auth_method = "password";
  } cases[] = {
      {"NUL in user", "alice" + nul + "admin", "INBOX",
       "a1 failed: the user name or password holds a line break or a NUL", ""},
      {"line feed in user", "alice\na9 DELETE INBOX", "INBOX",
       "a1 failed: the user name or password holds a line break or a NUL", ""},
      {"NUL in folder", "alice", "INBOX" + nul + "x", "a2 failed: the folder name holds a line break or a NUL",
       "a1 LOGIN \"alice\" \"se\\\"cret\"\r\n"},
      {"field separator in an XOAUTH2 user", "alice\x01" "auth=Bearer x", "INBOX",
       "a1 failed: the user name or token holds a NUL or a ^A", "", "oauth2"},
  };
  for (const auto& c : cases) {
    // One script serves every case. Where the login is refused on the client's side, line() gets
    // no line and the OK is never used.
    ScriptedServer server({send("* OK ready\r\n"), line(), send("a1 OK logged in\r\n"), hold()});
    auto config = fake_config(server);
    config.username = c.username;
    config.auth_method = c.auth_method;
    const std::string set = "1";
    EXPECT_EQ(failure_of([&] { imap::run_on_own_loop(imap::raw_fetch_messages(config, c.folder, set)); }), c.text)
        << c.name;
    // Equality, not a search: it also rules out a LOGOUT or part of the refused line after the
    // failure.
    EXPECT_EQ(server.received(), c.sent) << c.name;
  }
}
