// The writer and the reader against each other, against Python's zipfile
// and cryptography and Info-ZIP's unzip, and against hostile archives.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>

#include "archive/archive_writer.hpp"
#include "archive/codec.hpp"
#include "archive/entry_names.hpp"
#include "archive/reader.hpp"
#include "archive_fixture.hpp"

namespace orvalix::archive {
namespace {

namespace fs = std::filesystem;
// Python side of the tests. Its subcommands are started through `run`, which also captures stderr,
// so a script's own error text appears in the message of the expectation that failed.
const std::string kScript = std::string(ORVALIX_SOURCE_DIR) + "/tests/native/archive/interop.py";

using fixture::Folder;
using fixture::open_reader;
using fixture::run;
using fixture::TempDir;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string instead of
// an error, so compare the result with something that is not empty.
std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fixture's manifest with one folder listed.
FinishInput finish_input() {
  FinishInput in = fixture::finish_input();
  // The keys go in with messageCount first. The empty-archive test expects id, name, messageCount
  // back, which shows that the writer puts them in order itself; listing them in that order here
  // would make that check prove nothing.
  in.folders = OrderedJson::array({OrderedJson{{"messageCount", 1}, {"id", "f1"}, {"name", "INBOX"}}});
  return in;
}


std::string reader_error(const fs::path& p, std::optional<std::string_view> pass = std::nullopt,
                         std::string_view entry = "") {
  // Opening happens inside the try because a wrong passphrase or a bad header may already be
  // refused there. Without an `entry` the whole contents are read, with one just that entry. The
  // result is the exception's text, or "" when nothing was thrown. An entry that is simply absent
  // also gives "", since read reports that with an empty optional, so callers that care about the
  // bytes must check them separately.
  try {
    auto r = open_reader(p, pass);
    if (!entry.empty()) {
      (void)r->read(entry);
    } else {
      (void)r->contents();
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// The smallest archive: no messages, one listed folder. It pins the four entries that finish adds
// by itself, their order, and the key order of the manifest.
TEST(ArchiveWriterTest, EmptyArchiveHoldsIndexFoldersManifestAndThreeDigests) {
  TempDir dir;
  Folder folder(dir.path);
  {
    ArchiveWriter w(folder.fd, "a.dovrell", (dir.path / "a.dovrell").string(), "", 2, 1700000000123);
    const auto result = w.finish(finish_input());
    // The writer is still alive here, so finish itself, and not the destructor, must have put the
    // complete file under its final name. Size and digest are compared with what is really on
    // disk.
    EXPECT_EQ(result.size_bytes, fs::file_size(dir.path / "a.dovrell"));
    EXPECT_EQ(result.sha256, sha256_hex(file_text(dir.path / "a.dovrell")));
    // Key order of the manifest.
    std::vector<std::string> keys;
    for (auto it = result.manifest.begin(); it != result.manifest.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "formatVersion", "archiveId", "createdAt", "createdBy",
                                              "sourceAccount", "backupType", "snapshot", "encryption",
                                              "scopeReport"}));
    EXPECT_EQ(result.manifest["encryption"].dump(), R"({"enabled":false,"algorithm":"none"})");
    EXPECT_EQ(result.manifest["snapshot"]["totalFolders"], 1);
  }
  auto r = open_reader(dir.path / "a.dovrell");
  const auto c = r->contents();
  EXPECT_EQ(*r->read("index/messages.json"), "[]");
  // Four entries but three digests: the index, the folder list and the manifest are covered, while
  // checksums.sha256 does not list itself.
  EXPECT_EQ(c.checksums.size(), 3u);
  // Read back in the order written, as the page shows it.
  EXPECT_EQ(c.folders.dump(), R"([{"id":"f1","name":"INBOX","messageCount":1}])");
  // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
  // "begins with this text". It pins the two-space indentation and id as the first key.
  EXPECT_EQ(r->read("folders.json")->rfind("{\n  \"version\": \"1.0.0\",\n  \"folders\": [\n    {\n      \"id\"", 0), 0u);
  EXPECT_TRUE(r->verify().valid);
  const auto [names, ok] = run("/usr/bin/python3 " + kScript + " check " + (dir.path / "a.dovrell").string());
  EXPECT_TRUE(ok) << names;
  EXPECT_EQ(names, "index/messages.json\nfolders.json\ndovrell.json\nchecksums.sha256\n");
  // Nothing but the archive is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// Follows three messages from add_message through the index records and finish to the reader. The
// caller carries the path and digest of each stored message into its index record; add_message
// does not do that for it here.
TEST(ArchiveWriterTest, MessagesAttachmentsAndIndexRoundTrip) {
  TempDir dir;
  Folder folder(dir.path);
  // The bytes E9 FF are not valid UTF-8, so any text conversion between writing and reading would
  // change them and fail the comparison further down.
  const std::string raw1 = "Subject: one\r\n\r\n\xe9\xff 8-bit bytes\r\n";
  // The length is given because the literal holds a NUL: 3 letters, the NUL and 5 letters make 9.
  // Without it the string would end after "PDF".
  const std::string shared = std::string("PDF\0bytes", 9);
  {
    ArchiveWriter w(folder.fd, "a.dovrell", "a.dovrell", "", 3, 1700000000123);
    const auto m1 = w.add_message("Sent Items/2024: Q1", "id with space", raw1, {{shared}});
    const auto m2 = w.add_message("INBOX", "m2", "Subject: two\r\n\r\nx", {{shared}, {"other"}});
    const auto m3 = w.add_message("INBOX", "m2", "Subject: again\r\n\r\ny", {});
    // In the folder name the space, the slash, the colon and the second space each become an
    // underscore, hence the double one before Q1. The space in the message id is kept.
    EXPECT_EQ(m1.eml.path, "messages/Sent_Items_2024__Q1/id with space.eml");
    // The second "m2" in the same folder gets "~2" before the extension, so it does not collide
    // with the first message's entry.
    EXPECT_EQ(m3.eml.path, "messages/INBOX/m2~2.eml");
    EXPECT_EQ(m1.eml.sha256, sha256_hex(raw1));
    ASSERT_EQ(m2.attachments.size(), 2u);
    // Attachments are stored by content. The first message writes the shared bytes; the second
    // gets the same path back with `written` false. The path is built from the digest, with its
    // first two hex digits as a folder.
    EXPECT_TRUE(m1.attachments[0].written);
    EXPECT_FALSE(m2.attachments[0].written);
    EXPECT_EQ(m1.attachments[0].path, m2.attachments[0].path);
    EXPECT_EQ(m1.attachments[0].path, "attachments/" + sha256_hex(shared).substr(0, 2) + "/" + sha256_hex(shared));
    for (const auto* m : {&m1, &m2, &m3}) {
      // nlohmann::json keeps its keys sorted, so this record arrives in alphabetical order and not
      // in the order the index is expected to have.
      nlohmann::json rec = {{"sha256", m->eml.sha256}, {"emlPath", m->eml.path}, {"id", "x"}, {"subject", "s"}};
      rec["attachments"] = nlohmann::json::array();
      for (const auto& a : m->attachments) rec["attachments"].push_back({{"archivePath", a.path}, {"sizeBytes", a.size}});
      w.add_index_record(rec);
    }
    auto in = finish_input();
    in.calendar_ics = "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n";
    const auto result = w.finish(std::move(in));
    EXPECT_EQ(result.manifest["snapshot"]["totalAttachments"], 2);
    EXPECT_EQ(result.manifest["snapshot"]["totalMessages"], 3);
    // Three attachment references share two stored bodies, so the totals count each body once: 9
    // bytes for the shared one plus 5 for "other", 14 in all.
    EXPECT_EQ(result.manifest["snapshot"]["totalBytesAttachments"], shared.size() + 5);
  }
  auto r = open_reader(dir.path / "a.dovrell");
  const auto c = r->contents();
  EXPECT_EQ(*r->read("messages/Sent_Items_2024__Q1/id with space.eml"), raw1);  // bytes as given
  EXPECT_EQ(c.messages.size(), 3u);
  EXPECT_EQ(c.messages[0]["attachments"][0]["archivePath"], c.messages[1]["attachments"][0]["archivePath"]);
  // Digest lines in the order entries were written, the list itself last.
  const std::string list = *r->read("checksums.sha256");
  EXPECT_EQ(list.find(sha256_hex(raw1) + "  messages/Sent_Items_2024__Q1/id with space.eml\n"), 0u);
  EXPECT_EQ(c.checksums.size(), 9u);  // 3 messages, 2 attachments, index, folders, calendar, manifest
  // Index records come back in the format's key order.
  const std::string index = *r->read("index/messages.json");
  EXPECT_LT(index.find("\"id\""), index.find("\"subject\""));
  EXPECT_LT(index.find("\"emlPath\""), index.find("\"sha256\""));
  // This is the check that tells the format's order from the alphabetical one: sorted keys would
  // put "attachments" first, while the two comparisons above would hold either way. The 12
  // characters end with the first letter of "id".
  EXPECT_EQ(index.substr(0, 12), "[\n  {\n    \"i");
  const auto v = r->verify();
  EXPECT_TRUE(v.valid) << testing::PrintToString(v.missing) << testing::PrintToString(v.corrupted);
  EXPECT_EQ(v.checked, 9u);
  const auto [out, ok] = run("unzip -tq " + (dir.path / "a.dovrell").string());
  EXPECT_TRUE(ok) << out;
}

// A classic ZIP counts its entries in 16 bits, up to 65535. The 70000 small entries go past that,
// so the writer has to use the Zip64 records, and unzip, Python and our reader must all find their
// way through them.
TEST(ArchiveWriterTest, ManyEntriesUseZip64AndUtf8Names) {
  TempDir dir;
  Folder folder(dir.path);
  // Larger than the reader's input buffer, compressible in parts only.
  std::string large;
  // A fixed seed makes the same bytes on each run; the unsigned arithmetic wraps by definition.
  // The top four bits choose: values 0 to 7 append 64 copies of one letter from a to h, values 8
  // to 15 append a single mixed byte.
  std::uint32_t seed = 7;
  while (large.size() < 900 * 1024) {
    seed = seed * 1103515245u + 12345u;
    large += (seed >> 28) < 8 ? std::string(64, char('a' + (seed >> 28))) : std::string(1, char(seed >> 16));
  }
  {
    ArchiveWriter w(folder.fd, "big.zip", "big.zip", "", 4, 1700000000123);
    w.add_entry("Größe/ä.txt", "umlaut");
    w.add_entry("large.bin", large);
    for (int i = 0; i < 70000; ++i) w.add_entry("e/" + std::to_string(i), "entry " + std::to_string(i));
    w.finish(finish_input());
  }
  const std::string path = (dir.path / "big.zip").string();
  const auto [out, ok] = run("unzip -tq " + path);
  EXPECT_TRUE(ok) << out.substr(0, 2000);
  const auto [names, py_ok] = run("/usr/bin/python3 " + kScript + " check " + path + " | wc -l");
  EXPECT_TRUE(py_ok) << names.substr(0, 2000);
  // The 70000 numbered entries, the two named ones and the four that finish adds: index, folders,
  // manifest and digest list.
  EXPECT_EQ(names, "70006\n");
  const auto [flags, flags_ok] = run("/usr/bin/python3 " + kScript + " flags " + path + " 'Größe/ä.txt'");
  EXPECT_TRUE(flags_ok) << flags;
  // Bit 11 of a ZIP entry's flags says that its name is UTF-8. Without it other programs may read
  // the umlauts in an older code page.
  EXPECT_EQ(std::stoi(flags) & 0x800, 0x800);
  auto r = open_reader(path);
  EXPECT_EQ(*r->read("e/69999"), "entry 69999");
  EXPECT_EQ(*r->read("Größe/ä.txt"), "umlaut");
  EXPECT_EQ(*r->read("large.bin"), large);
  // Near misses of names that do exist: one past the last number, a bare folder prefix, a changed
  // last character, another case, a trailing space, the empty name and a name cut by one letter. A
  // lookup that matched prefixes or ignored case would find some of them.
  for (const char* absent : {"e/70000", "e/", "e/6999x", "E/1", "e/1 ", "", "Größe/ä.tx"}) {
    EXPECT_FALSE(r->has(absent)) << absent;
    EXPECT_FALSE(r->read(absent)) << absent;
  }
  EXPECT_TRUE(r->has("e/0"));
}

// A central directory several times the reader's read-ahead window, plain
// and enciphered: every record and entry must come back through windows that
// start at arbitrary offsets (and, enciphered, decipher from there).
TEST(ArchiveReaderTest, LargeCentralDirectoryReadsBackWholePlainAndEnciphered) {
  TempDir dir;
  Folder folder(dir.path);
  // Long names make the directory big. The prefix has 130 characters, so each record takes at
  // least 46 fixed bytes plus 131 of name, and 9000 of them come to about 1.6 MB.
  const std::string long_dir = "messages/" + std::string(120, 'f') + "/";
  for (const std::string pass : {"", "secret"}) {
    const std::string name = pass.empty() ? "plain.dovrell" : "sealed.dovrell";
    {
      ArchiveWriter w(folder.fd, name, name, pass, 2, 1700000000123);
      for (int i = 0; i < 9000; ++i) w.add_entry(long_dir + std::to_string(i), "entry " + std::to_string(i));
      w.finish(finish_input());
    }
    auto r = pass.empty() ? open_reader(dir.path / name) : open_reader(dir.path / name, pass);
    // Mismatches are counted and checked once per archive, so a broken reader gives one failure
    // instead of thousands.
    int wrong = 0;
    for (int i = 0; i < 9000; ++i) {
      const auto bytes = r->read(long_dir + std::to_string(i));
      if (!bytes || *bytes != "entry " + std::to_string(i)) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << name;
    const auto v = r->verify();
    EXPECT_TRUE(v.valid) << name;
    // The 9000 entries plus index, folders and manifest. The digest list cannot vouch for itself
    // and is not counted.
    EXPECT_EQ(v.checked, 9003u) << name;
  }
}

// Covers both ways a writer can end without finish: an explicit abort, and destruction after an
// entry was refused. In either case the file already under the target name must keep its content,
// and no temporary file may stay beside it.
TEST(ArchiveWriterTest, AbortAndFailureLeaveTheTargetAlone) {
  TempDir dir;
  Folder folder(dir.path);
  std::ofstream(dir.path / "a.dovrell") << "old archive";
  {
    ArchiveWriter w(folder.fd, "a.dovrell", "a.dovrell", "", 2, 1700000000123);
    w.add_entry("x", "y");
    w.abort();
  }
  {
    ArchiveWriter w(folder.fd, "a.dovrell", "a.dovrell", "", 2, 1700000000123);
    w.add_entry("x", "y");
    EXPECT_THROW(w.add_entry("../x", "y"), std::runtime_error);
  }  // dropped unfinished
  EXPECT_EQ(file_text(dir.path / "a.dovrell"), "old archive");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path), fs::directory_iterator()), 1);
}

// Checks the encrypted container in both directions, so that writer and reader cannot agree on a
// private mistake: Python opens what we seal, and we open what Python seals.
TEST(ContainerTest, OursOpensInPythonAndPythonsOpensInOurs) {
  TempDir dir;
  Folder folder(dir.path);
  // Spaces at both ends and a non-ASCII letter: the passphrase must reach the key derivation byte
  // for byte, as the refusal of the trimmed form below confirms.
  const std::string pass = " pass wörd ";
  std::string temp;
  {
    ArchiveWriter w(folder.fd, "e.dovrell", "e.dovrell", pass, 2, 1700000000123);
    temp = w.temp_name();
    w.add_message("INBOX", "m1", "Subject: secret subject\r\n\r\nbody", {});
    // During the write no file in the folder holds a plain ZIP.
    for (const auto& e : fs::directory_iterator(dir.path)) EXPECT_NE(file_text(e.path()).substr(0, 2), "PK");
    const auto result = w.finish(finish_input());
    const auto& enc = result.manifest["encryption"];
    EXPECT_EQ(enc["enabled"], true);
    EXPECT_EQ(enc["algorithm"], "AES-256-GCM");
    EXPECT_EQ(enc["kdf"], "PBKDF2-HMAC-SHA256");
    EXPECT_EQ(enc["kdfIterations"], 600000);
    const std::string bytes = file_text(dir.path / "e.dovrell");
    // The header is read piece by piece: 8 fixed bytes, 16 of salt, 12 of IV and 16 of
    // authentication tag. The sealed data therefore starts at offset 52. The manifest that finish
    // returns must name the same salt, IV and tag as the file.
    EXPECT_EQ(hex_lower(bytes.substr(0, 8)), "4d41494c00010001");
    EXPECT_EQ(hex_lower(bytes.substr(8, 16)), enc["saltHex"]);
    EXPECT_EQ(hex_lower(bytes.substr(24, 12)), enc["ivHex"]);
    EXPECT_EQ(hex_lower(bytes.substr(36, 16)), enc["authTagHex"]);
    EXPECT_EQ(bytes.find("secret subject"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(dir.path / temp));
  const std::string path = (dir.path / "e.dovrell").string();
  const auto [names, ok] = run("/usr/bin/python3 " + kScript + " open " + path + " ' pass wörd '");
  EXPECT_TRUE(ok) << names;
  // The message's path has 21 characters; the line break and the "i" that starts the index's name
  // make 23. So the message comes first and the index follows it.
  EXPECT_EQ(names.substr(0, 23), "messages/INBOX/m1.eml\ni");
  // The manifest inside never carries key details.
  auto r = open_reader(path, pass);
  EXPECT_TRUE(r->encrypted());
  EXPECT_EQ(r->contents().manifest["encryption"].dump(), R"({"enabled":true,"algorithm":"AES-256-GCM"})");
  EXPECT_TRUE(r->verify().valid);
  EXPECT_EQ(*r->read("messages/INBOX/m1.eml"), "Subject: secret subject\r\n\r\nbody");
  // Trimmed passphrase is another passphrase.
  EXPECT_EQ(reader_error(path, "pass wörd"), "Incorrect encryption passphrase or corrupted archive");
  EXPECT_EQ(reader_error(path), "This archive is encrypted. Please provide the passphrase.");
  // An empty passphrase counts as none given and gets the request for one, not the text for a
  // wrong one.
  EXPECT_EQ(reader_error(path, ""), "This archive is encrypted. Please provide the passphrase.");

  // Python seals a ZIP of ours; we open it.
  {
    ArchiveWriter w(folder.fd, "p.zip", "p.zip", "", 2, 1700000000123);
    w.add_entry("a.txt", "from python");
    w.finish(finish_input());
  }
  const auto [sealed, seal_ok] = run("/usr/bin/python3 " + kScript + " seal " + (dir.path / "p.zip").string() + " " +
                                     (dir.path / "p.dovrell").string() + " secret");
  ASSERT_TRUE(seal_ok) << sealed;
  EXPECT_EQ(*open_reader(dir.path / "p.dovrell", "secret")->read("a.txt"), "from python");
}

// A passphrase of nothing but white space counts as no passphrase when writing, although spaces
// around other characters are significant. The manifest must then say so too, and the file begins
// like any ZIP.
TEST(ContainerTest, WhiteSpacePassphraseWritesPlainZip) {
  TempDir dir;
  Folder folder(dir.path);
  {
    ArchiveWriter w(folder.fd, "a.dovrell", "a.dovrell", "   ", 2, 1700000000123);
    EXPECT_EQ(w.finish(finish_input()).manifest["encryption"]["enabled"], false);
  }
  EXPECT_EQ(file_text(dir.path / "a.dovrell").substr(0, 2), "PK");
}

// Pins the exact error texts. The Python script makes the odd ZIP files; the damaged containers
// are cut from archives our own writer made here, so they are intact apart from the one change.
TEST(ArchiveReaderTest, RefusalTexts) {
  TempDir dir;
  const auto [made, ok] = run("/usr/bin/python3 " + kScript + " make " + dir.path.string());
  ASSERT_TRUE(ok) << made;
  // Starts like an encrypted container but has 10 bytes, far fewer than the 52-byte header. The
  // table tries it with and without a passphrase: without one the request for it comes first, with
  // one the missing header is reported.
  std::ofstream(dir.path / "short.dovrell") << "MAIL012345";
  std::ofstream(dir.path / "text.dovrell") << "hello world";
  std::ofstream(dir.path / "tiny.dovrell") << "PK";
  {
    Folder folder(dir.path);
    ArchiveWriter w(folder.fd, "ok.dovrell", "ok.dovrell", "pw", 2, 1700000000123);
    w.finish(finish_input());
  }
  {
    std::string bytes = file_text(dir.path / "ok.dovrell");
    std::string flipped = bytes;
    // Offset 60 lies behind the 52-byte header, in the sealed data. One changed bit there must
    // fail the authentication, with the same text as a wrong passphrase, since the two cannot be
    // told apart.
    flipped[60] ^= 0x20;
    std::ofstream(dir.path / "flipped.dovrell", std::ios::binary) << flipped;
    std::ofstream(dir.path / "truncated.dovrell", std::ios::binary) << bytes.substr(0, bytes.size() - 30);
  }
  {
    Folder folder(dir.path);
    ArchiveWriter w(folder.fd, "plain.zip", "plain.zip", "", 2, 1700000000123);
    w.add_entry("a.eml", std::string(4000, 'a'));
    w.finish(finish_input());
    const std::string bytes = file_text(dir.path / "plain.zip");
    // A ZIP closes with an end record of at least 22 bytes, from which readers find the directory.
    // Dropping 10 bytes cuts into it.
    std::ofstream(dir.path / "plain-truncated.zip", std::ios::binary) << bytes.substr(0, bytes.size() - 10);
  }
  // An empty `entry` reads the whole contents, and an empty `error` means that the read must
  // succeed.
  struct Case {
    std::string file;
    std::optional<std::string_view> pass;
    std::string entry;
    std::string error;
  };
  // The control-character case splits its literal because "\x01b" would be taken as one longer hex
  // escape. The two cases that combine a repeated name with an unsafe path pin which of the
  // entries the error names.
  const Case cases[] = {
      {"dotdot.zip", {}, "", "Unsafe entry path in archive: messages/../../x.eml"},
      {"absolute.zip", {}, "", "Unsafe entry path in archive: /etc/x.eml"},
      {"backslash.zip", {}, "", "Unsafe entry path in archive: messages\\x.eml"},
      {"drive.zip", {}, "", "Unsafe entry path in archive: C:/x.eml"},
      {"control.zip", {}, "", "Unsafe entry path in archive: a\x01" "b.eml"},
      {"repeated.zip", {}, "", "Unsafe entry path in archive: a.eml"},
      {"unsafe-then-repeated.zip", {}, "", "Unsafe entry path in archive: ../x.eml"},
      {"repeated-then-unsafe.zip", {}, "", "Unsafe entry path in archive: b.eml"},
      {"symlink.zip", {}, "", "Unsafe entry path in archive: link.eml"},
      {"bomb.zip", {}, "bomb.eml", "Failed to decompress archive: entry too large: bomb.eml"},
      {"crc.zip", {}, "crc.eml", "Failed to decompress archive: CRC error in crc.eml"},
      {"long.zip", {}, "long.eml", "Failed to decompress archive: size mismatch in long.eml"},
      {"short.dovrell", "pw", "", "Missing MAIL encryption header"},
      {"short.dovrell", {}, "", "This archive is encrypted. Please provide the passphrase."},
      {"text.dovrell", {}, "", "Not a valid .dovrell or ZIP file"},
      {"tiny.dovrell", {}, "", "Not a valid .dovrell or ZIP file"},
      {"ok.dovrell", "wrong", "", "Incorrect encryption passphrase or corrupted archive"},
      {"flipped.dovrell", "pw", "", "Incorrect encryption passphrase or corrupted archive"},
      {"truncated.dovrell", "pw", "", "Incorrect encryption passphrase or corrupted archive"},
      {"stored.zip", {}, "a.txt", ""},
      {"deflated.zip", {}, "a.txt", ""},
      {"zip64.zip", {}, "a.txt", ""},
      {"descriptor.zip", {}, "a.txt", ""},
      {"nomanifest.zip", {}, "", "Missing dovrell.json manifest"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reader_error(dir.path / c.file, c.pass, c.entry), c.error) << c.file;
  }
  EXPECT_EQ(reader_error(dir.path / "plain-truncated.zip").rfind("Failed to decompress archive: ", 0), 0u);
  // The table proves just that these files raise no error, because reader_error drops the bytes.
  // The content is compared here.
  EXPECT_EQ(*open_reader(dir.path / "descriptor.zip")->read("a.txt"), "descriptor bytes");
  EXPECT_EQ(*open_reader(dir.path / "zip64.zip")->read("a.txt"), "zip64 bytes");
  {
    std::string expected;
    for (int i = 0; i < 50; ++i) expected += "local extra bytes ";
    EXPECT_EQ(*open_reader(dir.path / "localextra.zip")->read("local.eml"), expected);
  }
  const auto upper = open_reader(dir.path / "upper.zip")->verify();
  EXPECT_TRUE(upper.valid) << testing::PrintToString(upper.missing) << testing::PrintToString(upper.corrupted);
  // No digest list: not valid.
  const auto listless = open_reader(dir.path / "stored.zip")->verify();
  EXPECT_FALSE(listless.valid);
  EXPECT_EQ(listless.missing, (std::vector<std::string>{"dovrell.json", "index/messages.json"}));
}

// Every record, a page of `limit` at a time, each dumped on a line of its
// own; or the error that stopped the reading.
std::string paged(const ArchiveReader& r, std::size_t limit, std::size_t max_bytes = ArchiveReader::kIndexPageBytes) {
  std::string out;
  std::uint64_t offset = 0;
  try {
    while (true) {
      // `limit` must be at least 1. With 0 a page holds no records and its `next` equals the
      // offset asked for, so this loop would not end.
      const auto page = r.index_page(offset, limit, max_bytes);
      for (const auto& record : page.records) out += record.dump() + "\n";
      if (!page.next) break;
      // Each page must continue exactly where its records stopped: offset 4 with 2 records has to
      // give 6. Anything else returns a text that no expected value matches, so skipped or
      // repeated records show up.
      if (*page.next != offset + page.records.size()) return "next " + std::to_string(*page.next) + " after " + out;
      offset = *page.next;
    }
  } catch (const std::exception& e) {
    // Records gathered before the error are dropped, so a broken index gives the same text whether
    // the error comes on the first page or a later one.
    return e.what();
  }
  return out;
}

TEST(ArchiveReaderTest, PagesReadEveryFormOfTheIndexAndTheDigestList) {
  TempDir dir;
  const auto [made, ok] = run("/usr/bin/python3 " + kScript + " indexes " + dir.path.string());
  ASSERT_TRUE(ok) << made;
  struct Case {
    std::string file;
    std::string records;  // or the start of the error text
  };
  const std::string json_error = "[json.exception.parse_error.101]";
  const Case cases[] = {
      {"index-empty.zip", ""},
      {"index-spaced.zip", ""},
      {"index-object.zip", ""},  // not an array: no records, as a whole read takes it
      {"index-missing.zip", ""},
      // Commas and brackets inside strings and nested values do not split records.
      {"index-tricky.zip", "1\n\"a,]\\\"\"\n{\"b\":[1,{\"c\":\"]\"}]}\n[]\nnull\n"},
      {"index-double-comma.zip", json_error},
      {"index-trailing-comma.zip", json_error},
      {"index-unclosed.zip", json_error},
      {"index-after.zip", json_error},
      {"index-blank.zip", json_error},
      {"index-crc.zip", "Failed to decompress archive: CRC error in index/messages.json"},
  };
  for (const auto& c : cases) {
    // One record a page puts a page border after each record, two puts borders at other places,
    // and 100 takes these small indexes in one go. The outcome must not depend on it.
    for (const std::size_t limit : {1u, 2u, 100u}) {
      const std::string got = paged(*open_reader(dir.path / c.file), limit);
      // An expected text starting with "[" or "Failed" is compared as the beginning of an error,
      // anything else as the full list of records. A case whose first record is itself an array
      // would be mistaken for an error; the tricky index avoids that by starting with 1.
      if (c.records.rfind('[', 0) == 0 || c.records.rfind("Failed", 0) == 0) {
        EXPECT_EQ(got.rfind(c.records, 0), 0u) << c.file << " limit " << limit << ": " << got;
      } else {
        EXPECT_EQ(got, c.records) << c.file << " limit " << limit;
      }
    }
  }
  // Read through libzip when the layout is off: what a whole read gives.
  {
    const auto r = open_reader(dir.path / "index-badlocal.zip");
    std::string whole;
    for (const auto& record : r->contents().messages) whole += record.dump() + "\n";
    // The count makes sure there is something to compare: two empty results would otherwise pass
    // as equal.
    EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 50);
    for (const std::size_t limit : {1u, 100u}) EXPECT_EQ(paged(*r, limit), whole) << limit;
  }

  // The digest list's pages: the lines that name an entry, in the list's order.
  const auto digests = [&](const std::string& file, std::size_t limit) {
    const auto r = open_reader(dir.path / file);
    std::string out;
    std::uint64_t offset = 0;
    // Bounds the paging, so a `next` that does not advance ends in "no end" and a failed
    // comparison instead of a hanging test.
    for (int guard = 0; guard < 100; ++guard) {
      const auto page = r->digest_page(offset, limit);
      for (const auto& [path, digest] : page.entries) out += path + "=" + digest + ";";
      if (!page.next) return out;
      offset = *page.next;
    }
    return out + "no end";
  };
  const std::pair<std::string, std::string> lists[] = {
      {"digests.zip", "a.txt=AAA;b c.txt=CCC;a.txt=DDD;last.txt=EEE;"},
      {"digests-tail.zip", "a.txt=AAA;"},
      {"digests-empty.zip", ""},
      {"index-missing.zip", ""},  // no list at all
  };
  for (const auto& [file, expected] : lists) {
    for (const std::size_t limit : {1u, 2u, 100u}) EXPECT_EQ(digests(file, limit), expected) << file << " " << limit;
  }
  // The pages show a.txt twice, with AAA and then DDD, but the map built by a whole read keeps the
  // first digest, AAA.
  EXPECT_EQ(open_reader(dir.path / "digests.zip")->contents().checksums,
            (std::map<std::string, std::string>{{"a.txt", "AAA"}, {"b c.txt", "CCC"}, {"last.txt", "EEE"}}));

  // Larger than the buffers it is read through: the same records as a whole read.
  const auto r = open_reader(dir.path / "index-large.zip");
  std::string whole;
  for (const auto& record : r->contents().messages) whole += record.dump() + "\n";
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 3000);
  // Seven records a page means at least 429 pages for the 3000 records, with borders at many
  // different places in the read buffer.
  EXPECT_EQ(paged(*r, 7), whole);
  EXPECT_EQ(paged(*r, 5000), whole);
  EXPECT_EQ(paged(*r, 5000, 1), whole);  // a page of one record each when the budget is that small
}

TEST(ArchiveReaderTest, NamesWhoseKeysShareTheirTopHalfStayApart) {
  // The name table keeps half of each name's key: two names that share it
  // must neither count as a repeat nor read each other's bytes.
  std::unordered_map<std::uint32_t, std::string> seen;
  std::string first, second;
  // If the keys spread evenly over 32 bits, about 77000 names already give even odds that two
  // share their top half, so two million all but ensure a pair. The loop stops at the first one.
  for (int i = 0; first.empty() && i < 2'000'000; ++i) {
    std::string digits = std::to_string(i);
    // Of one length: the names differ in their bytes alone.
    std::string name = "messages/INBOX/m" + std::string(7 - digits.size(), '0') + digits + ".eml";
    // emplace leaves an existing element alone and returns it, so when nothing was added `it`
    // holds the earlier name with the same top half.
    const auto [it, added] = seen.emplace(std::uint32_t(name_key(name) >> 32), name);
    if (!added) {
      first = it->second;
      second = name;
    }
  }
  // Stops the test if no pair was found; the steps below would otherwise write two entries with an
  // empty name.
  ASSERT_FALSE(first.empty());
  TempDir dir;
  Folder folder(dir.path);
  {
    ArchiveWriter w(folder.fd, "a.dovrell", "a.dovrell", "", 2, 1700000000123);
    w.add_entry(first, "first bytes");
    w.add_entry(second, "second bytes");
    w.finish(finish_input());
  }
  const auto r = open_reader(dir.path / "a.dovrell");
  EXPECT_EQ(*r->read(first), "first bytes");
  EXPECT_EQ(*r->read(second), "second bytes");
  EXPECT_TRUE(r->verify().valid);
}

// Pins what index_page returns at each border: the limit, the byte budget, the last record and
// offsets past the end. The archive is encrypted, so going back to an earlier offset has to work
// on sealed data as well.
TEST(ArchiveReaderTest, IndexPagesKeepToTheirBounds) {
  TempDir dir;
  Folder folder(dir.path);
  {
    ArchiveWriter w(folder.fd, "a.dovrell", "a.dovrell", "pw", 2, 1700000000123);
    for (int i = 0; i < 7; ++i)
      w.add_index_record({{"id", "m" + std::to_string(i)}, {"subject", std::string(100, 'x')}});
    w.finish(finish_input());
  }
  const auto r = open_reader(dir.path / "a.dovrell", "pw");
  // Writes a page as its ids followed by the next offset, or "end" when there is none: "m0 m1 m2
  // 3" holds three records and continues at 3.
  const auto ids = [](const ArchiveReader::IndexPage& p) {
    std::string out;
    for (const auto& record : p.records) out += record["id"].get<std::string>() + " ";
    return out + (p.next ? std::to_string(*p.next) : "end");
  };
  struct Case {
    std::uint64_t offset;
    std::size_t limit, max_bytes;
    std::string page;
  };
  // One reader serves the cases in this order, so offset 1 after offset 1000 really goes
  // backwards. Each record holds a subject of 100 characters, so a budget of 250 stops after two
  // records although the limit allows seven. A limit of 0 gives no records and the same offset
  // again.
  const Case cases[] = {
      {0, 3, ArchiveReader::kIndexPageBytes, "m0 m1 m2 3"},
      {3, 3, ArchiveReader::kIndexPageBytes, "m3 m4 m5 6"},
      {6, 3, ArchiveReader::kIndexPageBytes, "m6 end"},
      {5, 2, ArchiveReader::kIndexPageBytes, "m5 m6 end"},  // the last record ends the index
      {7, 3, ArchiveReader::kIndexPageBytes, "end"},        // just past the end
      {1000, 3, ArchiveReader::kIndexPageBytes, "end"},     // far past it
      {1, 3, ArchiveReader::kIndexPageBytes, "m1 m2 m3 4"}, // back: read again from the start
      {2, 7, 250, "m2 m3 4"},                               // the byte budget ends the page early
      {4, 7, 1, "m4 5"},                                    // one record at least
      {0, 0, ArchiveReader::kIndexPageBytes, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(r->index_page(c.offset, c.limit, c.max_bytes)), c.page) << c.offset;
  // Reading pages leaves what a whole read and a verification see alone.
  EXPECT_EQ(r->contents().messages.size(), 7u);
  EXPECT_TRUE(r->verify().valid);
  // Paging must also still work after the whole read and the verification have used the same
  // reader.
  EXPECT_EQ(ids(r->index_page(6, 3)), "m6 end");
}

}  // namespace
}  // namespace orvalix::archive
