// Entries copied from one archive into another as they lie there: the same
// deflated bytes come out, the copy verifies and opens elsewhere, and a
// damaged source entry is refused rather than carried over.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/archive_writer.hpp"
#include "archive/codec.hpp"
#include "archive/reader.hpp"
#include "archive_fixture.hpp"

namespace orvalix::archive {
namespace {

namespace fs = std::filesystem;
const std::string kScript = std::string(ORVALIX_SOURCE_DIR) + "/tests/native/archive/interop.py";

using fixture::Folder;
using fixture::open_reader;
using fixture::finish_input;
using fixture::run;
using fixture::TempDir;

const std::string kRaw1 = "Subject: caf\xe9\r\nContent-Type: text/plain; charset=ISO-8859-1\r\n\r\n\xe9t\xe9 \xff\r\n";
const std::string kRaw2 = std::string(20000, 'z') + "\r\n";
const std::string kPdf = std::string("%PDF\0\x01\x02", 7) + std::string(5000, 'q');

// A source archive of two messages sharing one attachment.
void write_source(const fs::path& dir, const std::string& name, std::string_view pass) {
  Folder folder(dir);
  ArchiveWriter w(folder.fd, name, name, pass, 2, 1700000000000);
  w.add_message("INBOX", "m1", kRaw1, {{kPdf}});
  w.add_message("Sent Items", "m2", kRaw2, {{kPdf}});
  w.finish(finish_input());
}

TEST(ArchiveCopyTest, CopiedEntriesKeepTheirDeflatedBytesAndVerify) {
  TempDir dir;
  const std::string att = "attachments/" + sha256_hex(kPdf).substr(0, 2) + "/" + sha256_hex(kPdf);
  // Plain to plain, enciphered to plain, plain to enciphered: the cipher
  // sits below the ZIP layer on both sides.
  struct Case {
    std::string from_pass, to_pass;
  };
  for (const Case& c : {Case{"", ""}, Case{" s ", ""}, Case{"", "key"}}) {
    SCOPED_TRACE("from '" + c.from_pass + "' to '" + c.to_pass + "'");
    write_source(dir.path, "src.dovrell", c.from_pass);
    auto src = open_reader(dir.path / "src.dovrell",
                           c.from_pass.empty() ? std::nullopt : std::optional<std::string_view>(c.from_pass));
    const auto eml1 = src->read_packed("messages/INBOX/m1.eml");
    ASSERT_TRUE(eml1.has_value());
    EXPECT_TRUE(eml1->deflated);
    EXPECT_EQ(eml1->sha256, sha256_hex(kRaw1));
    EXPECT_EQ(eml1->size, kRaw1.size());
    EXPECT_FALSE(src->read_packed("messages/INBOX/none.eml").has_value());
    {
      Folder folder(dir.path);
      ArchiveWriter w(folder.fd, "out.dovrell", "out.dovrell", c.to_pass, 2, 1700000001000);
      const auto a = w.add_copied_message("Merged", "m1", *src->read_packed("messages/INBOX/m1.eml"),
                                          {*src->read_packed(att)});
      const auto b = w.add_copied_message("Merged", "m2", *src->read_packed("messages/Sent_Items/m2.eml"),
                                          {*src->read_packed(att)});
      EXPECT_EQ(a.eml.path, "messages/Merged/m1.eml");
      EXPECT_EQ(a.eml.sha256, sha256_hex(kRaw1));
      ASSERT_EQ(b.attachments.size(), 1u);
      EXPECT_TRUE(a.attachments[0].written);
      EXPECT_FALSE(b.attachments[0].written);  // one copy of shared content
      EXPECT_EQ(b.attachments[0].path, att);
      const auto result = w.finish(finish_input());
      EXPECT_EQ(result.manifest["snapshot"]["totalAttachments"], 1);
      EXPECT_EQ(result.manifest["snapshot"]["totalBytesRawMime"], kRaw1.size() + kRaw2.size());
    }
    auto out = open_reader(dir.path / "out.dovrell",
                           c.to_pass.empty() ? std::nullopt : std::optional<std::string_view>(c.to_pass));
    EXPECT_EQ(*out->read("messages/Merged/m1.eml"), kRaw1);
    EXPECT_EQ(*out->read("messages/Merged/m2.eml"), kRaw2);
    EXPECT_EQ(*out->read(att), kPdf);
    // The very bytes the source holds: nothing was deflated again.
    EXPECT_EQ(out->read_packed("messages/Merged/m2.eml")->data, src->read_packed("messages/Sent_Items/m2.eml")->data);
    const auto v = out->verify();
    EXPECT_TRUE(v.valid) << testing::PrintToString(v.corrupted) << testing::PrintToString(v.missing);
    if (c.to_pass.empty()) {
      const auto [names, ok] = run("/usr/bin/python3 " + kScript + " check " + (dir.path / "out.dovrell").string());
      EXPECT_TRUE(ok) << names;
    }
  }
}

// Flips one byte inside the deflated data of the named entry.
void damage(const fs::path& file, std::string_view marker_name) {
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  std::string bytes = s.str();
  const auto at = bytes.find(std::string(marker_name));  // the local header's name comes first
  ASSERT_NE(at, std::string::npos);
  const std::size_t data = at + marker_name.size() + 10;
  bytes[data] = char(bytes[data] ^ 0x5a);
  f.seekp(0);
  f.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST(ArchiveCopyTest, DamagedSourceEntryIsRefusedNotCopied) {
  TempDir dir;
  write_source(dir.path, "src.dovrell", "");
  damage(dir.path / "src.dovrell", "messages/Sent_Items/m2.eml");
  auto src = open_reader(dir.path / "src.dovrell");
  EXPECT_TRUE(src->read_packed("messages/INBOX/m1.eml").has_value());
  std::string text;
  try {
    (void)src->read_packed("messages/Sent_Items/m2.eml");
  } catch (const std::exception& e) {
    text = e.what();
  }
  // Either the deflate stream breaks or its CRC-32 no longer matches.
  EXPECT_EQ(text.rfind("Failed to decompress archive: ", 0), 0u) << text;
  EXPECT_NE(text.find("messages/Sent_Items/m2.eml"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvalix::archive
