// Flags, moves, deletions and append against a real Dovecot, each result
// read back with doveadm. This file starts a server of its own on first use,
// so its changes to the mail never meet the other tests' expectations.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dovecot_server.hpp"
#include "imap/append.hpp"
#include "imap/base64url.hpp"
#include "imap/store.hpp"
#include "support/failure_of.hpp"
#include "support/scoped_env.hpp"

using orvalix::test::failure_of;

using namespace orvalix;

namespace {

// The static is built on the first call and shared by all tests in this file, so folders made by
// one test are still there for the next. That is why the tests use folder names of their own.
test::DovecotServer& server() {
  static test::DovecotServer instance("dovecot-write");
  return instance;
}

void start_once() {
  test::DovecotServer& s = server();
  // Later calls find the server started and leave it alone.
  if (!s.process.started()) s.start();
}

// GoogleTest tears an environment down after the last test, so the server outlives each single
// test and is stopped once.
class StopServer : public ::testing::Environment {
 public:
  void TearDown() override { server().process.stop(); }
};
// The initialiser runs before main, in time for GoogleTest to know the environment when the tests
// start. GoogleTest owns the object and deletes it, so nothing here may.
const auto* const kStopServer = ::testing::AddGlobalTestEnvironment(new StopServer);

std::string shell_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
      // added and a new quote is opened: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out.push_back(c);
    }
  }
  return out + "'";
}

class WriteDovecot : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { start_once(); }
  void SetUp() override {
    // A fatal failure in SetUp makes GoogleTest skip the test's body, so each test reports why the
    // server is down instead of failing on its first connection.
    if (!server().process.running()) GTEST_FAIL() << server().process.failure_report();
  }
  // A real server on a busy machine may take more than a hundredth of a
  // limit to answer: the fake-server tests' shortened limits stay out of here.
  test::ScopedEnv real_limits_{"ORVALIX_TEST_TIME_SCALE", std::nullopt};

  // Each call builds a new value with the server's current port, so it must come after the server
  // has started.
  static imap::ImapConfig config() {
    imap::ImapConfig c;
    c.host = "127.0.0.1";
    c.port = server().plain;
    c.security = "none";
    c.username = "alice";
    c.password = "secret";
    c.auth_method = "password";
    return c;
  }

  // doveadm for alice on this server; `input`, when given, is its stdin.
  static std::string doveadm(const std::string& args, const std::string* input = nullptr) {
    // The shell splits and expands this line, so callers have to quote folder names in args with
    // shell_quoted.
    std::string command = "doveadm -c " + server().process.dir() + "/dovecot.conf " + args;
    if (input) {
      // A pipe from popen goes one way only: with input, the command's output is not caught and
      // the result is empty.
      FILE* pipe = ::popen(command.c_str(), "w");
      // The pclose that follows ends the command's stdin and waits for it to finish, so a saved
      // message is in place when this function returns.
      std::fwrite(input->data(), 1, input->size(), pipe);
      ::pclose(pipe);
      return {};
    }
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Appending by count keeps NUL and 8-bit bytes as they are, which the byte for byte
    // comparisons below depend on.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
  }

  // A new folder holding messages "{folder} 1" … "{folder} n" (UIDs 1 … n).
  static void make_folder(const std::string& folder, int messages) {
    doveadm("mailbox create -u alice " + shell_quoted(folder));
    // The saves run one after another in a new folder, which is what ties number i to UID i.
    for (int i = 1; i <= messages; ++i) {
      // The subject carries the folder and the number, so a message can still be recognised after
      // a move has given it a new UID.
      std::string message = "From: a@example.com\r\nSubject: " + folder + " " + std::to_string(i) + "\r\n\r\nbody\r\n";
      doveadm("save -u alice -m " + shell_quoted(folder), &message);
    }
  }

  // UID → flags as doveadm lists them, \Recent left out (it is the server's, not ours).
  static std::map<std::uint32_t, std::set<std::string>> flags_of(const std::string& folder) {
    // A row holds the UID, a tab and the flags with spaces between them. Reading with >> splits at
    // both, so "3", tab, "\Seen $Junk" gives UID 3 with two flags.
    std::istringstream rows(doveadm("-f tab fetch -u alice 'uid flags' mailbox " + shell_quoted(folder) + " all"));
    std::map<std::uint32_t, std::set<std::string>> out;
    std::string row;
    std::getline(rows, row);  // the heading
    while (std::getline(rows, row)) {
      std::istringstream fields(row);
      std::uint32_t uid = 0;
      fields >> uid;
      // The entry is made even when no flag follows, so the size of the map is the number of
      // messages in the folder.
      auto& flags = out[uid];
      for (std::string flag; fields >> flag;) {
        if (flag != "\\Recent") flags.insert(flag);
      }
    }
    return out;
  }

  static std::set<std::string> subjects_of(const std::string& folder) {
    std::istringstream rows(doveadm("-f tab fetch -u alice hdr.subject mailbox " + shell_quoted(folder) + " all"));
    // Being a set, the result shows equal subjects once; make_folder's numbers keep them apart.
    std::set<std::string> out;
    std::string row;
    // The first row is the column heading, not a message.
    std::getline(rows, row);
    while (std::getline(rows, row)) out.insert(row);
    return out;
  }

};

using Flags = std::set<std::string>;

TEST_F(WriteDovecot, FlagsAddedAndRemoved) {
  make_folder("W-Flags", 3);
  const std::vector<std::uint32_t> uids{1, 3};
  // System flags may come without the backslash and in any letter case: "seen" here and "Seen"
  // below both mean \Seen. A keyword such as $Junk is passed as it is.
  const std::vector<std::string> added{"seen", "\\Flagged", "$Junk"};
  imap::run_set_flags(config(), "W-Flags", uids, added, true);
  auto flags = flags_of("W-Flags");
  EXPECT_EQ(flags[1], (Flags{"\\Seen", "\\Flagged", "$Junk"}));
  // UID 2 lies between the two named ones, so a set written as 1:3 would show here.
  EXPECT_EQ(flags[2], Flags{});
  EXPECT_EQ(flags[3], (Flags{"\\Seen", "\\Flagged", "$Junk"}));

  const std::vector<std::string> removed{"Seen", "$Junk"};
  imap::run_set_flags(config(), "W-Flags", uids, removed, false);
  flags = flags_of("W-Flags");
  // Removing takes away only the named flags; replacing the whole list would have lost \Flagged.
  EXPECT_EQ(flags[1], Flags{"\\Flagged"});
  EXPECT_EQ(flags[3], Flags{"\\Flagged"});
}

// 50,000 UIDs with no run among them are far past Dovecot's line limit as
// one list: the commands take them in parts. The folder holds UIDs 1 … 6, so
// the odd ones are the ones named.
TEST_F(WriteDovecot, FiftyThousandUidsInEachCommand) {
  std::vector<std::uint32_t> odd;
  // The list goes from 1 to 99999 in steps of two, so no two UIDs can be joined into a run.
  for (std::uint32_t uid = 1; odd.size() < 50000; uid += 2) odd.push_back(uid);
  std::vector<std::uint32_t> all;
  // The opposite case: these UIDs make the single run 1:50000.
  for (std::uint32_t uid = 1; uid <= 50000; ++uid) all.push_back(uid);

  make_folder("W-Many", 6);
  const std::vector<std::string> seen{"\\Seen"};
  // Comparing texts rather than a bool puts the error's own message into the test's output.
  EXPECT_EQ(failure_of([&] { imap::run_set_flags(config(), "W-Many", odd, seen, true); }), "(no failure)");
  auto flags = flags_of("W-Many");
  // uid % 2 is the expected count: 1 for the odd UIDs, which were named, and 0 for the even ones.
  for (std::uint32_t uid = 1; uid <= 6; ++uid) EXPECT_EQ(flags[uid].count("\\Seen"), uid % 2) << uid;
  EXPECT_EQ(failure_of([&] { imap::run_set_flags(config(), "W-Many", all, seen, false); }), "(no failure)");
  for (auto& [uid, set] : flags_of("W-Many")) EXPECT_EQ(set.count("\\Seen"), 0u) << uid;

  doveadm("mailbox create -u alice W-Many-To");
  // Only 1, 3 and 5 of the 50,000 named UIDs exist; the others are passed over without an error.
  EXPECT_EQ(failure_of([&] { imap::run_move_messages(config(), "W-Many", odd, "W-Many-To"); }), "(no failure)");
  EXPECT_EQ(subjects_of("W-Many-To"), (std::set<std::string>{"W-Many 1", "W-Many 3", "W-Many 5"}));
  EXPECT_EQ(subjects_of("W-Many"), (std::set<std::string>{"W-Many 2", "W-Many 4", "W-Many 6"}));

  // The odd messages have been moved away by now, so this deletion finds nothing to do. It must
  // still succeed and leave the three even ones.
  EXPECT_EQ(failure_of([&] { imap::run_delete_messages(config(), "W-Many", odd); }), "(no failure)");
  EXPECT_EQ(subjects_of("W-Many").size(), 3u);
  std::vector<std::uint32_t> even;
  for (std::uint32_t uid = 2; even.size() < 50000; uid += 2) even.push_back(uid);
  EXPECT_EQ(failure_of([&] { imap::run_delete_messages(config(), "W-Many", even); }), "(no failure)");
  EXPECT_EQ(subjects_of("W-Many"), std::set<std::string>{});
}

TEST_F(WriteDovecot, MoveToArchive) {
  make_folder("W-Move", 3);
  // The UIDs are out of order on purpose of the case: callers need not sort them.
  const std::vector<std::uint32_t> uids{3, 1};
  imap::run_move_messages(config(), "W-Move", uids, "Archive");
  EXPECT_EQ(subjects_of("W-Move"), std::set<std::string>{"W-Move 2"});
  auto archived = subjects_of("Archive");
  // Single subjects are looked up instead of comparing the whole set, so other mail in Archive
  // does not matter.
  EXPECT_EQ(archived.count("W-Move 1"), 1u);
  EXPECT_EQ(archived.count("W-Move 3"), 1u);
  EXPECT_EQ(archived.count("W-Move 2"), 0u);
}

TEST_F(WriteDovecot, MoveToQuotedName) {
  make_folder("W-Move-Quoted", 1);
  const std::vector<std::uint32_t> uids{1};
  // The name holds one backslash, which an IMAP quoted string has to carry escaped. Sent
  // unescaped, it would name another folder or break the command.
  imap::run_move_messages(config(), "W-Move-Quoted", uids, "Back\\slash");
  EXPECT_EQ(subjects_of("W-Move-Quoted"), std::set<std::string>{});
  EXPECT_EQ(subjects_of("Back\\slash").count("W-Move-Quoted 1"), 1u);
}

// A fresh server has no Junk or Archive: the move makes the folder.
TEST_F(WriteDovecot, MoveToMissingFolderCreatesIt) {
  make_folder("W-Move-Missing", 2);
  const std::vector<std::uint32_t> uids{1, 2};
  imap::run_move_messages(config(), "W-Move-Missing", uids, "W-Junk");
  EXPECT_EQ(subjects_of("W-Move-Missing"), std::set<std::string>{});
  EXPECT_EQ(subjects_of("W-Junk"), (std::set<std::string>{"W-Move-Missing 1", "W-Move-Missing 2"}));
}

// A name the server refuses outright is no missing folder: nothing is
// created, nothing moved.
TEST_F(WriteDovecot, MoveToInvalidNameCreatesNothing) {
  make_folder("W-Move-Bad", 2);
  const std::vector<std::uint32_t> uids{1, 2};
  std::string text = failure_of([&] { imap::run_move_messages(config(), "W-Move-Bad", uids, "a//b"); });
  // rfind with position 0 asks whether the text starts with this prefix; the rest is the server's
  // own wording and is left open.
  EXPECT_EQ(text.rfind("UID COPY failed: no response: ", 0), 0u) << text;
  // Not even the parent "a" may have been made on the way.
  EXPECT_EQ(doveadm("mailbox list -u alice a*"), "");
  auto flags = flags_of("W-Move-Bad");
  EXPECT_EQ(flags.size(), 2u);
  // No \Deleted mark either: messages whose copy failed must stay as they were.
  EXPECT_EQ(flags[1], Flags{});
  EXPECT_EQ(flags[2], Flags{});
}

TEST_F(WriteDovecot, DeletionLeavesOtherDeletedMessagesInPlace) {
  make_folder("W-Delete", 3);
  // Marked by another client, not ours to expunge.
  doveadm("flags add -u alice '\\Deleted' mailbox W-Delete uid 3");
  const std::vector<std::uint32_t> uids{1};
  // A plain EXPUNGE would remove everything marked \Deleted, message 3 included, so the deletion
  // has to be limited to the UIDs it was given.
  imap::run_delete_messages(config(), "W-Delete", uids);
  auto flags = flags_of("W-Delete");
  // count leaves the map alone, whereas flags[1] would add an empty entry and hide whether the
  // message is gone.
  EXPECT_EQ(flags.count(1), 0u);
  EXPECT_EQ(flags[2], Flags{});
  EXPECT_EQ(flags[3], Flags{"\\Deleted"});
}

TEST_F(WriteDovecot, SelectOfMissingFolder) {
  const std::vector<std::uint32_t> uids{1};
  std::string text = failure_of([&] { imap::run_delete_messages(config(), "Nope", uids); });
  // The failure comes from opening the folder and names it, before any message is touched.
  EXPECT_EQ(text.rfind("SELECT Nope failed: no response: ", 0), 0u) << text;
}

// Dovecot keeps lines with LF and serves them with CR LF again, so the stored
// form is the message with each CR LF as LF, and its virtual size is the
// size that was sent.
TEST_F(WriteDovecot, AppendStoresTheBytesWithAndWithoutFlags) {
  doveadm("mailbox create -u alice W-Append");
  // Each part is something that careless text handling would change: bytes that are not UTF-8, a
  // tab, spaces at a line's end, a line with a single dot and a last line without an end.
  std::string message =
      "From: a@example.com\r\nSubject: =?UTF-8?B?w6k=?=\r\nX-Raw: \xE9\xFF tab\there  \r\n\r\n"
      "line one\r\n.\r\n\r\nlast line without end";
  auto first = imap::run_append_message(config(), "W-Append", std::string("(\\Seen)"), imap::base64url_encode(message));
  auto second = imap::run_append_message(config(), "W-Append", std::nullopt, imap::base64url_encode(message));
  // Dovecot has UIDPLUS: each answer names the copy it stored.
  // "mailbox\tuidvalidity\nW-Append\t{n}\n"
  const std::string status = doveadm("-f tab mailbox status -u alice uidvalidity W-Append");
  const auto tab = status.rfind('\t');
  // Without this stop, npos + 1 would wrap to 0 and the number would be read from the heading.
  ASSERT_NE(tab, std::string::npos) << status;
  const auto uidvalidity = static_cast<std::uint32_t>(std::stoul(status.substr(tab + 1)));
  // The UID comes first, then the folder's UIDVALIDITY; a UID means something only together with
  // it.
  EXPECT_EQ(first, (imap::AppendUid{1, uidvalidity}));
  EXPECT_EQ(second, (imap::AppendUid{2, uidvalidity}));
  auto flags = flags_of("W-Append");
  ASSERT_EQ(flags.size(), 2u);
  EXPECT_EQ(flags[1], Flags{"\\Seen"});
  EXPECT_EQ(flags[2], Flags{});

  std::string stored = message;
  // Each round turns the first CR LF left into LF and so shortens the text by one byte, which is
  // why the loop ends.
  for (std::size_t at; (at = stored.find("\r\n")) != std::string::npos;) stored.replace(at, 2, "\n");
  for (int uid : {1, 2}) {
    std::string text = doveadm("fetch -u alice text mailbox W-Append uid " + std::to_string(uid));
    EXPECT_EQ(text, "text:\n" + stored) << uid;
    std::string size = doveadm("-f tab fetch -u alice size.virtual mailbox W-Append uid " + std::to_string(uid));
    // The virtual size counts each line end as CR LF, so it equals the size of message and not
    // that of stored.
    EXPECT_EQ(size, "size.virtual\n" + std::to_string(message.size()) + "\n");
  }
}

// A draft on a server without a Drafts folder: the folder is made and the
// draft stored in it.
TEST_F(WriteDovecot, AppendToMissingFolderCreatesIt) {
  const std::string draft = "Subject: kept\r\n\r\nmy words\r\n";
  // A single append makes the missing folder itself, unlike the batch append further down, which
  // reports it.
  auto stored = imap::run_append_message(config(), "W-Drafts", std::string("(\\Draft)"), imap::base64url_encode(draft));
  EXPECT_TRUE(stored.has_value());
  EXPECT_EQ(subjects_of("W-Drafts"), std::set<std::string>{"kept"});
  EXPECT_EQ(flags_of("W-Drafts")[1], Flags{"\\Draft"});
}

TEST_F(WriteDovecot, AppendRefusesWhatIsNotStrictBase64Url) {
  doveadm("mailbox create -u alice W-Append-Strict");
  struct Case {
    std::string raw;
    std::string text;
  };
  // The message has 18 bytes, a multiple of three, so its 24 characters need no padding. One more
  // character then leaves a group of one, whose 6 bits cannot make a byte.
  const std::string good = imap::base64url_encode("Subject: x\r\n\r\nhi\r\n");  // 24 characters
  ASSERT_EQ(good.size() % 4, 0u);
  for (const Case& c : {
           Case{good + "=", "base64url decode failed: padding '=' at offset " + std::to_string(good.size()) +
                                " is not allowed"},
           Case{"U3ViamVjdDogeA+K", "base64url decode failed: invalid character '+' at offset 14"},
           Case{"U3ViamVjdDogeA/K", "base64url decode failed: invalid character '/' at offset 14"},
           Case{good + "Q", "base64url decode failed: invalid length " + std::to_string(good.size() + 1) +
                                ": one character left over after the last group of four"},
       }) {
    EXPECT_EQ(failure_of([&] { imap::run_append_message(config(), "W-Append-Strict", std::nullopt, c.raw); }), c.text);
  }
  // Refused input must not leave a message behind, not even a part of one.
  EXPECT_EQ(flags_of("W-Append-Strict").size(), 0u);
}

// A restore's way: one connection, one APPEND per message with its flags and
// internal date. A refused message fails alone; the others are stored byte
// for byte (8-bit bytes outside UTF-8 included) with what was asked.
TEST_F(WriteDovecot, BatchAppendStoresFlagsAndDatesAndFailsOnlyTheRefused) {
  doveadm("mailbox create -u alice W-Batch");
  const std::string latin = "From: a@example.com\r\nSubject: caf\xe9\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n"
                            "Content-Transfer-Encoding: 8bit\r\n\r\n\xe9t\xe9 \xff\r\n";
  struct Item {
    std::optional<std::string> flags;
    // Milliseconds since 1970 in UTC; without a value no date is asked for.
    std::optional<std::int64_t> date;
    std::string message;
    bool stored;
  };
  const std::vector<Item> items{
      {std::nullopt, 1704459845123, latin, true},                         // 2024-01-05 13:04:05 UTC
      {std::string("(\\Seen)"), 946684800000, "Subject: two\r\n\r\nb\r\n", true},  // 2000-01-01
      {std::string("(\\Seen bad\r)"), std::nullopt, "Subject: refused\r\n\r\nc\r\n", false},
      {std::string("(\\Seen \\Flagged)"), 1262304000000, "Subject: four\r\n\r\nd\r\n", true},
  };
  // The extra slot is for an item that cannot be supplied: at index 4 the first callback throws
  // instead of returning a message.
  std::vector<imap::AppendOutcome> outcomes(items.size() + 1);
  std::size_t asked = 0;
  // The batch asks the first callback for message i and reports to the second under the same
  // index, so outcomes match items whatever happened to the ones before.
  imap::run_append_batch(
      config(), "W-Batch", items.size() + 1,
      [&](std::size_t i) {
        ++asked;
        if (i == items.size()) throw std::runtime_error("Message not found at path x.eml in archive");
        return imap::AppendItem{items[i].flags, items[i].date, items[i].message};
      },
      [&](std::size_t i, imap::AppendOutcome o) { outcomes[i] = o; });
  EXPECT_EQ(asked, items.size() + 1);
  // The carriage return inside the flag list makes this item fail validation, and the batch goes
  // on to the next one.
  EXPECT_EQ(outcomes[2].error.value_or("").rfind("APPEND failed: validate: ", 0), 0u) << outcomes[2].error.value_or("");
  // What the callback throws becomes the error text of that one message and does not end the
  // batch.
  EXPECT_EQ(outcomes[4].error, std::optional<std::string>("Message not found at path x.eml in archive"));
  for (std::size_t i : {0u, 1u, 3u}) {
    EXPECT_FALSE(outcomes[i].error.has_value()) << i << ": " << outcomes[i].error.value_or("");
    ASSERT_TRUE(outcomes[i].stored.has_value()) << i;
  }
  EXPECT_EQ(outcomes[0].stored->uid, 1u);
  // UIDs count stored messages only: items 0, 1 and 3 get 1, 2 and 3, since the refused item 2
  // uses none.
  EXPECT_EQ(outcomes[3].stored->uid, 3u);
  auto flags = flags_of("W-Batch");
  ASSERT_EQ(flags.size(), 3u);
  EXPECT_EQ(flags[1], Flags{});
  EXPECT_EQ(flags[2], Flags{"\\Seen"});
  EXPECT_EQ(flags[3], (Flags{"\\Seen", "\\Flagged"}));
  // Internal dates, shown in UTC whatever the machine's zone.
  ::setenv("TZ", "UTC", 1);
  // doveadm runs as a child process and inherits TZ. The milliseconds are gone: 1704459845123 is
  // shown as 13:04:05.
  EXPECT_EQ(doveadm("-f tab fetch -u alice date.received mailbox W-Batch all"),
            "date.received\n2024-01-05 13:04:05\n2000-01-01 00:00:00\n2010-01-01 00:00:00\n");
  std::string stored = latin;
  for (std::size_t at; (at = stored.find("\r\n")) != std::string::npos;) stored.replace(at, 2, "\n");
  EXPECT_EQ(doveadm("fetch -u alice text mailbox W-Batch uid 1"), "text:\n" + stored);
}

// The batch does not create the folder. The server's refusal is reported once for each message,
// with its TryCreate code kept for the caller.
TEST_F(WriteDovecot, BatchAppendToMissingFolderFailsEachMessage) {
  std::vector<std::string> errors;
  imap::run_append_batch(
      config(), "Nope-Batch", 2, [](std::size_t) { return imap::AppendItem{std::nullopt, std::nullopt, "x\r\n"}; },
      [&](std::size_t, imap::AppendOutcome o) { errors.push_back(o.error.value_or("stored")); });
  ASSERT_EQ(errors.size(), 2u);
  for (const auto& e : errors) EXPECT_EQ(e.rfind("APPEND failed: no response: code: Some(TryCreate)", 0), 0u) << e;
}

TEST(AppendDateTime, UtcSecondsRoundedDown) {
  struct Case {
    std::int64_t ms;
    std::string text;
  };
  // Rounding down matters before 1970: -1 / 1000 is 0 in C++, which would give 1970, while the
  // floor is -1, the last second of 1969. After 1970 it drops the fraction, so 845999 at the end
  // still gives second 05.
  for (const Case& c : {Case{0, "01-Jan-1970 00:00:00 +0000"}, Case{1704459845999, "05-Jan-2024 13:04:05 +0000"},
                        Case{951782400000, "29-Feb-2000 00:00:00 +0000"}, Case{-1, "31-Dec-1969 23:59:59 +0000"}}) {
    EXPECT_EQ(imap::append_date_time(c.ms), c.text) << c.ms;
  }
}

}  // namespace
