// The read commands against a Dovecot of their own (folders made here must
// not disturb the folder counts of the connection tests): sparse UIDs after
// expunges, a UIDVALIDITY change, flags kept by BODY.PEEK, exact attachment
// and raw bytes, the folder search and sync, and the diagnostic.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include <glib.h>

#include "dovecot_server.hpp"
#include "imap/blocking.hpp"
#include "imap/delta.hpp"
#include "imap/diagnostic.hpp"
#include "imap/fetch.hpp"
#include "imap/search.hpp"
#include "support/failure_of.hpp"
#include "support/scoped_env.hpp"

using orvalix::test::failure_of;

using namespace orvalix;

namespace {

// The server together with the exact bytes the environment stored in it. Tests compare what they
// fetch with these strings, so a change to the stored mail carries over to the expected values.
struct Fixture {
  test::DovecotServer server{"dovecot-fetch"};
  std::string pdf;        // the attachment's bytes
  std::string latin1;     // the ISO-8859-1 text part's bytes
  std::string utf8_mail;  // a message of UTF-8 bytes, as stored
};

Fixture& fixture() {
  static Fixture instance;
  return instance;
}

// Wrapping cuts the text into lines of 76 characters, each ended by CRLF, the last one too. The
// 3000 attachment bytes become 4000 characters: 52 full lines and one of 48. Empty input gives an
// empty string.
std::string b64(const std::string& bytes, bool wrap) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string flat(text);
  g_free(text);
  if (!wrap) return flat;
  std::string out;
  for (std::size_t i = 0; i < flat.size(); i += 76) out += flat.substr(i, 76) + "\r\n";
  return out;
}

// The length comes from n and not from a terminator, since decoded bytes may hold NULs.
std::string b64_decode(const std::string& text) {
  gsize n = 0;
  guchar* bytes = g_base64_decode(text.c_str(), &n);
  std::string out(reinterpret_cast<char*>(bytes), n);
  g_free(bytes);
  return out;
}

// Runs doveadm against this server's own configuration, with its output thrown away, and gives
// back the status of std::system: 0 when the command succeeded. The arguments go through the shell
// as they stand, so callers must quote what the shell would read, such as the backslash in
// '\Seen'.
int doveadm(const std::string& args) {
  return std::system(("doveadm -c " + fixture().server.process.dir() + "/dovecot.conf " + args + " >/dev/null 2>&1").c_str());
}

// Every call overwrites the same message.eml and feeds it to doveadm by redirection, so calls must
// not overlap. The server numbers the messages of a new folder 1, 2, 3 in the order they are
// saved.
void save(const std::string& folder, const std::string& message) {
  std::string path = fixture().server.process.dir() + "/message.eml";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before doveadm reads it.
  std::ofstream(path, std::ios::binary) << message;
  doveadm("save -u alice -m '" + folder + "' < " + path);
}

// The number stands in the subject, the Message-ID and the body. Saved in order into a new folder,
// message n gets UID n, so a subject such as "sparse 6" tells which UID was fetched. There is no
// Date header.
std::string simple(int n) {
  return "From: a@example.com\r\nSubject: sparse " + std::to_string(n) + "\r\nMessage-ID: <s" + std::to_string(n) +
         "@example.com>\r\n\r\nbody " + std::to_string(n) + "\r\n";
}

class FetchDovecotEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    Fixture& f = fixture();
    // Without a server there is nothing to fill. The tests then fail in their own SetUp, where the
    // process's report is shown.
    if (!f.server.start()) return;

    doveadm("mailbox create -u alice Sparse Renewed Attach Utf8 Empty Changes");
    for (int n = 1; n <= 8; ++n) save("Changes", simple(n));
    for (int n = 1; n <= 6; ++n) save("Sparse", simple(n));
    // Leaves UIDs 1, 3, 5 and 6, so the folder holds four messages while its highest UID is 6.
    // Expunged UIDs are not given out again, which keeps the gaps at 2 and 4.
    doveadm("expunge -u alice mailbox Sparse uid 2,4");
    save("Renewed", simple(1));

    // 131 is odd, so any 256 values in a row run through every byte value once, NUL, CR and LF
    // included: i = 258 gives 33805 % 256 = 13, a CR. Text handling anywhere on the way would
    // change such bytes.
    for (int i = 0; i < 3000; ++i) f.pdf.push_back(static_cast<char>((i * 131 + 7) % 256));
    // Eight bytes replace eight, so the length stays 3000.
    f.pdf.replace(0, 8, "%PDF-1.4");
    // The literal is split after \xDF because a hex escape takes in every hex digit that follows,
    // and the "e" would become part of it.
    f.latin1 = "Gr\xFC\xDF" "e aus K\xF6ln, caf\xE9.\r\n";
    std::string qp;
    // The loop variable is unsigned: with a signed char the bytes above 0x7F would be negative and
    // fail the comparison with 0x80.
    for (unsigned char c : f.latin1) {
      // "=" starts an escape in quoted-printable, so it must be escaped itself. Byte FC becomes
      // "=FC". The closing CR LF passes through unchanged as a real line end.
      if (c >= 0x80 || c == '=') {
        char hex[4];
        std::snprintf(hex, sizeof hex, "=%02X", c);
        qp += hex;
      } else {
        qp.push_back(static_cast<char>(c));
      }
    }
    // The nesting fixes the section numbers the tests ask for: 1 is the multipart/alternative, 1.1
    // its plain text, 1.2 its HTML, 2 the PDF and 3 the Latin-1 text. The CRLF before a boundary
    // belongs to the boundary, not to the part. That is why section 1.1 is "hello" without a line
    // end, and why one more CRLF follows qp, whose own must survive.
    save("Attach",
         "From: a@example.com\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
         "--b1\r\nContent-Type: multipart/alternative; boundary=\"b2\"\r\n\r\n"
         "--b2\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nhello\r\n"
         "--b2\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>hello</p>\r\n--b2--\r\n"
         "--b1\r\nContent-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment; filename=\"a.pdf\"\r\n"
         "Content-Transfer-Encoding: base64\r\n\r\n" + b64(f.pdf, true) +
         "--b1\r\nContent-Type: text/plain; charset=iso-8859-1\r\nContent-Disposition: attachment; filename=\"k.txt\"\r\n"
         "Content-Transfer-Encoding: quoted-printable\r\n\r\n" + qp + "\r\n--b1--\r\n");
    // The subject and body hold raw UTF-8 bytes with no encoded words, so the fetched message
    // equals this string only if nothing on the way re-encodes it.
    f.utf8_mail = std::string("From: j@example.com\r\nSubject: Gr\xC3\xBC\xC3\x9F" "e\r\nContent-Type: text/plain; "
                              "charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\nK\xC3\xB6ln \xF0\x9F\x98\x80\r\n");
    save("Utf8", f.utf8_mail);
  }
  void TearDown() override { fixture().server.process.stop(); }
};
// Registered during static initialisation, so googletest knows it before the run starts.
// googletest owns and deletes the object.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new FetchDovecotEnvironment);

class FetchDovecot : public ::testing::Test {
 protected:
  // This server's CA stands in the trust store only while its tests run:
  // the connection tests' Dovecot has a CA of its own.
  void SetUp() override {
    if (!fixture().server.process.running()) GTEST_FAIL() << fixture().server.process.failure_report();
    trust_.emplace(fixture().server.process);
  }
  // A real server on a busy machine may take more than a hundredth of a
  // limit to answer: the fake-server tests' shortened limits stay out of here.
  test::ScopedEnv real_limits_{"ORVALIX_TEST_TIME_SCALE", std::nullopt};
  std::optional<test::TrustedCa> trust_;
  // Static, so that the lambdas given to failure_of can call it without capturing the fixture.
  static imap::ImapConfig config(std::string security = "tls") {
    imap::ImapConfig c;
    c.host = "localhost";
    c.security = security;
    c.port = fixture().server.port_for(security);
    c.auth_method = "password";
    c.username = "alice";
    c.password = "secret";
    return c;
  }
};

using Uids = std::vector<std::uint32_t>;

}  // namespace

TEST_F(FetchDovecot, NewUidsAfterExpungesAreExactlyThoseAbove) {
  EXPECT_EQ(imap::run_search_all_uids(config(), "Sparse"), (Uids{1, 3, 5, 6}));
  EXPECT_EQ(imap::run_fetch_new_uids(config(), "Sparse", 0), (Uids{1, 3, 5, 6}));
  // UID 3 is still in the folder and UID 4 is expunged, yet both give the same answer: the last
  // UID is only a lower bound and need not exist.
  EXPECT_EQ(imap::run_fetch_new_uids(config(), "Sparse", 3), (Uids{5, 6}));
  EXPECT_EQ(imap::run_fetch_new_uids(config(), "Sparse", 4), (Uids{5, 6}));
  // With last UID 6 the range is 7:*. The star stands for the highest UID, 6, and a range may be
  // written backwards, so the server matches UID 6 again. It has to be filtered out.
  EXPECT_EQ(imap::run_fetch_new_uids(config(), "Sparse", 6), Uids{});  // n:* answers the highest UID
  // The largest 32-bit UID: one more would wrap round to 0, which is no valid UID, so this input
  // must end in an empty list.
  EXPECT_EQ(imap::run_fetch_new_uids(config(), "Sparse", 4294967295u), Uids{});
  EXPECT_EQ(imap::run_fetch_new_uids(config(), "Empty", 0), Uids{});
  EXPECT_EQ(failure_of([] { imap::run_fetch_new_uids(config(), "Nowhere", 0); }).rfind("SELECT Nowhere failed: no response: ", 0),
            0u);
}

TEST_F(FetchDovecot, DeltaCheckKeepsOrderLeavesOutMissingAndSeesUidvalidityChange) {
  // Read before the update below, so that it is the outdated value a client would still have
  // stored.
  auto before = imap::run_search_folder(config(), "Renewed", std::nullopt).folder_status.uidvalidity;
  ASSERT_EQ(doveadm("mailbox update -u alice --uid-validity " + std::to_string(before + 1000) + " Renewed"), 0);
  auto sparse = imap::run_search_folder(config(), "Sparse", std::nullopt).folder_status.uidvalidity;
  // Each entry gives the folder, the last known UID and the stored UIDVALIDITY. Missing does not
  // exist and gets no result, so three results answer four requests and must be matched by folder
  // name, not by index. Sparse stands twice and is answered twice, each time from its own last
  // UID: 3 gives 5 and 6, 6 gives nothing.
  std::vector<imap::DeltaCheckRequest> folders{
      {"Sparse", 3, sparse}, {"Missing", 0, 0}, {"Renewed", 1, before}, {"Sparse", 6, 0}};
  auto results = imap::run_delta_check(config("starttls"), folders);
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].folder, "Sparse");
  EXPECT_EQ(results[0].new_uids, (Uids{5, 6}));
  EXPECT_FALSE(results[0].uidvalidity_changed);
  EXPECT_EQ(results[1].folder, "Renewed");
  EXPECT_TRUE(results[1].uidvalidity_changed);
  EXPECT_EQ(results[1].uidvalidity, before + 1000);
  // Once UIDVALIDITY has changed, the stored last UID says nothing about the folder, so no new
  // UIDs are worked out from it.
  EXPECT_TRUE(results[1].new_uids.empty());
  EXPECT_EQ(results[2].folder, "Sparse");
  EXPECT_TRUE(results[2].new_uids.empty());
  EXPECT_TRUE(imap::run_delta_check(config(), {}).empty());
}

using Runs = std::vector<imap::UidRun>;

// Another client expunges and flags messages between two checks: the first
// (no mod-sequence) lists every held UID with its flags; the second, from
// the first one's HIGHESTMODSEQ, only what changed, the expunged UIDs as
// VANISHED; a third with nothing changed lists nothing.
TEST_F(FetchDovecot, DeltaCheckReportsHeldUidsTheirFlagsAndWhatChangedSince) {
  ASSERT_EQ(doveadm("flags add -u alice '\\Seen' mailbox Changes uid 2"), 0);
  auto uidvalidity = imap::run_search_folder(config(), "Changes", std::nullopt).folder_status.uidvalidity;
  // The window of held messages is 2 to 6, with mod-sequence 0 for "none stored yet". UID 1 lies
  // below the window and is not reported, although it is in the folder. 7 and 8 lie above and
  // count as new.
  imap::DeltaCheckRequest held{"Changes", 6, uidvalidity, 2, 0};
  auto first = imap::run_delta_check(config(), {held});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].new_uids, (Uids{7, 8}));
  ASSERT_TRUE(first[0].changes.has_value());
  EXPECT_FALSE(first[0].changes->since_modseq);
  // Runs include both ends: {2, 6} stands for the five UIDs 2, 3, 4, 5 and 6.
  EXPECT_EQ(first[0].changes->uids, (Runs{{2, 6}}));
  EXPECT_EQ(first[0].changes->seen, (Runs{{2, 2}}));
  EXPECT_TRUE(first[0].changes->flagged.empty());
  // An assertion, because the second check starts from this value and 0 would ask for a whole
  // listing again.
  ASSERT_GT(first[0].highest_modseq, 0u);

  // The three changes touch UIDs 2 to 5 and leave 6 alone, so 6 must be absent from the second
  // answer.
  ASSERT_EQ(doveadm("expunge -u alice mailbox Changes uid 3,5"), 0);
  ASSERT_EQ(doveadm("flags add -u alice '\\Flagged' mailbox Changes uid 4"), 0);
  ASSERT_EQ(doveadm("flags remove -u alice '\\Seen' mailbox Changes uid 2"), 0);
  held.modseq = first[0].highest_modseq;
  // The client is now taken to hold 7 and 8 as well, so they are no longer reported as new.
  held.last_uid = 8;
  auto second = imap::run_delta_check(config(), {held});
  ASSERT_EQ(second.size(), 1u);
  ASSERT_TRUE(second[0].changes.has_value());
  EXPECT_TRUE(second[0].changes->since_modseq);
  // UID 2 is listed because it lost \Seen. It then stands in neither seen nor flagged, which is
  // how a removed flag shows.
  EXPECT_EQ(second[0].changes->uids, (Runs{{2, 2}, {4, 4}}));
  EXPECT_TRUE(second[0].changes->seen.empty());
  EXPECT_EQ(second[0].changes->flagged, (Runs{{4, 4}}));
  EXPECT_EQ(second[0].changes->vanished, (Runs{{3, 3}, {5, 5}}));
  EXPECT_TRUE(second[0].new_uids.empty());
  EXPECT_GT(second[0].highest_modseq, first[0].highest_modseq);

  // Starting from the newest mod-sequence, the server has nothing to tell, and the value itself
  // must not move.
  held.modseq = second[0].highest_modseq;
  auto third = imap::run_delta_check(config(), {held});
  ASSERT_TRUE(third[0].changes.has_value());
  EXPECT_TRUE(third[0].changes->since_modseq);
  EXPECT_TRUE(third[0].changes->uids.empty());
  EXPECT_TRUE(third[0].changes->vanished.empty());
  EXPECT_EQ(third[0].highest_modseq, second[0].highest_modseq);
}

TEST_F(FetchDovecot, FetchMessagesKeepsSeenAndReturnsFlagsAndDates) {
  // INBOX holds three messages; the first is \Seen.
  auto result = imap::run_fetch_messages(config(), "INBOX", {3, 1, 3});
  // UID 3 is asked for twice. The test accepts two messages or more, so it does not fix how often
  // a repeated UID is answered.
  ASSERT_GE(result.messages.size(), 2u);
  for (const auto& m : result.messages) {
    EXPECT_EQ(m.is_read, m.uid == 1) << m.uid;
    EXPECT_GT(m.date, 1600000000);  // no Date header: the INTERNALDATE
    EXPECT_EQ(m.folder, "INBOX");
  }
  EXPECT_EQ(result.folder_status.exists, 3u);
  EXPECT_GT(result.folder_status.uidvalidity, 0u);
  EXPECT_EQ(result.folder_status.uidnext, 4u);
  // UID 3 was fetched with its body just above. Had that fetch set \Seen, this one would read it
  // as true.
  EXPECT_FALSE(imap::run_fetch_message_body(config(), "INBOX", 3).is_read);
  EXPECT_EQ(imap::to_json(result).begin().key(), "messages");
}

TEST_F(FetchDovecot, ExpungedUidsGiveAnEmptySuccess) {
  // UIDs that no longer exist are a success with no messages, and the folder status is still
  // filled in. An empty UID list, below, is an error instead.
  auto result = imap::run_fetch_messages(config("none"), "Sparse", {2, 4});
  EXPECT_TRUE(result.messages.empty());
  EXPECT_EQ(result.folder_status.exists, 4u);
  EXPECT_EQ(failure_of([] { imap::run_fetch_messages(config(), "Sparse", {}); }), "No UIDs provided");
}

TEST_F(FetchDovecot, RawPathReadsDovecotToo) {
  imap::ImapConfig c = config("starttls");
  const std::string folder = "Sparse", set = "6,1";
  auto result = imap::run_on_own_loop(imap::raw_fetch_messages(c, folder, set));
  ASSERT_EQ(result.messages.size(), 2u);
  EXPECT_EQ(result.folder_status.exists, 4u);
  // The two messages may come in either order, so the expected pair of subjects is chosen by the
  // UID that came first.
  EXPECT_EQ(result.messages[0].subject.value_or("") + "|" + result.messages[1].subject.value_or(""),
            result.messages[0].uid == 1 ? "sparse 1|sparse 6" : "sparse 6|sparse 1");
}

TEST_F(FetchDovecot, AttachmentBytesAreExact) {
  const Fixture& f = fixture();
  EXPECT_EQ(b64_decode(imap::run_fetch_attachment(config(), "Attach", 1, "2")), f.pdf);
  EXPECT_EQ(b64_decode(imap::run_fetch_attachment(config(), "Attach", 1, "3")), f.latin1);
  EXPECT_EQ(b64_decode(imap::run_fetch_attachment(config(), "Attach", 1, "1.1")), "hello");
  // Section 1 is the multipart/alternative itself, a container, and asking for it is reported as
  // not found.
  EXPECT_EQ(failure_of([] { imap::run_fetch_attachment(config(), "Attach", 1, "1"); }),
            "Section 1 not found in message UID 1");
  // Section numbers are not normalised: "02" is not taken for section 2. A missing message has its
  // own text, as UID 9 shows.
  EXPECT_EQ(failure_of([] { imap::run_fetch_attachment(config(), "Attach", 1, "02"); }),
            "Section 02 not found in message UID 1");
  EXPECT_EQ(failure_of([] { imap::run_fetch_attachment(config(), "Attach", 9, "1"); }), "No response for UID 9");
}

TEST_F(FetchDovecot, RawMessageBytesComeBackExact) {
  const Fixture& f = fixture();
  // Both calls must give the same bytes, the text variant included, since this message is valid
  // UTF-8.
  EXPECT_EQ(imap::run_fetch_raw_message_bytes(config(), "Utf8", 1), f.utf8_mail);
  EXPECT_EQ(imap::run_fetch_raw_message(config(), "Utf8", 1), f.utf8_mail);
  EXPECT_EQ(failure_of([] { imap::run_fetch_raw_message(config(), "Utf8", 5); }), "Message UID 5 not found in Utf8");
  auto message = imap::run_fetch_message_body(config(), "Utf8", 1);
  EXPECT_EQ(message.subject, "Gr\xC3\xBC\xC3\x9F" "e");
  EXPECT_EQ(message.raw_size, f.utf8_mail.size());
  EXPECT_EQ(message.date, 0);  // no Date header and no INTERNALDATE fetched
}

TEST_F(FetchDovecot, SearchAndSyncFolder) {
  auto all = imap::run_search_folder(config(), "Sparse", std::nullopt);
  EXPECT_EQ(all.uids, (Uids{1, 3, 5, 6}));
  EXPECT_EQ(all.folder_status.exists, 4u);
  EXPECT_EQ(imap::run_search_folder(config(), "Sparse", "1-Jan-2000").uids, (Uids{1, 3, 5, 6}));
  EXPECT_EQ(imap::run_search_folder(config(), "Sparse", "1-Jan-2999").uids, Uids{});
  EXPECT_EQ(imap::run_search_folder(config(), "Empty", std::nullopt).uids, Uids{});
  // The date must be in IMAP's form, such as 1-Jan-2000. For an ISO date only the fact of a
  // failure is pinned, not its text.
  EXPECT_NE(failure_of([] { imap::run_search_folder(config(), "Sparse", "2025-01-01"); }), "(no failure)");

  // A batch of 3 cannot hold the four UIDs, so "sparse 6" at the end shows that the results of a
  // later batch are added after the first.
  auto synced = imap::run_sync_folder(config(), "Sparse", 3, std::nullopt);
  EXPECT_EQ(synced.uids, (Uids{1, 3, 5, 6}));
  ASSERT_EQ(synced.messages.size(), 4u);
  EXPECT_EQ(synced.messages.back().subject, "sparse 6");
  EXPECT_EQ(failure_of([] { imap::run_sync_folder(config(), "Sparse", 0, std::nullopt); }),
            "batchSize must be at least 1");
}

TEST_F(FetchDovecot, DiagnosticTranscript) {
  std::string transcript = imap::run_raw_fetch_diagnostic(config("starttls"), "Sparse", "1:*");
  // Tags count the commands: a1 is the login, a2 the SELECT and a3 the FETCH, whose tagged line
  // ends the transcript's last part.
  EXPECT_EQ(transcript.rfind("S: a1 OK", 0), 0u) << transcript;  // no greeting entry after STARTTLS
  EXPECT_NE(transcript.find("FETCH response:\n"), std::string::npos);
  EXPECT_NE(transcript.find("UID 6 FLAGS"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("a3 OK"), std::string::npos) << transcript;
}
