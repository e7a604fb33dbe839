// Hostile archives whose entries are small on disk and huge or deep once
// read: the reader refuses them before the pages would hold them.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive_writer.hpp"
#include "archive/reader.hpp"
#include "archive_fixture.hpp"
#include "base/json_depth.hpp"
#include "shell/bridge_message.hpp"

namespace orvalix::archive {
namespace {

namespace fs = std::filesystem;
using fixture::Folder;
using fixture::open_reader;
using fixture::run;
using fixture::TempDir;

// The expected error texts below spell the limit as 128 levels; if the two constants drift apart,
// the build stops here.
static_assert(base::kMaxJsonDepth == shell::kMaxBridgeMessageDepth,
              "values read from a file nest no deeper than the bridge's messages");

// Entries deflated by Python's zipfile, in order; a text "zeros:N" stands
// for N zero bytes.
void write_zip(const fs::path& zip, const std::vector<std::pair<std::string, std::string>>& entries) {
  // Sources are named by their index, not by entry name, so a name such as "index/messages.json"
  // needs no folder of its own on disk.
  const fs::path parts = zip.string() + ".parts";
  fs::create_directories(parts);
  // The stream is a temporary, closed and flushed at the end of the statement, so the script is
  // complete on disk before Python starts.
  std::ofstream(parts / "make.py") << "import sys, zipfile\n"
                                      "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                                      "for name, path in zip(sys.argv[2::2], sys.argv[3::2]):\n"
                                      "    data = open(path, 'rb').read()\n"
                                      "    if data.startswith(b'zeros:'): data = bytes(int(data[6:]))\n"
                                      "    z.writestr(name, data)\n"
                                      "z.close()\n";
  std::string command = "/usr/bin/python3 " + (parts / "make.py").string() + " " + zip.string();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const fs::path part = parts / std::to_string(i);
    std::ofstream(part, std::ios::binary) << entries[i].second;
    // Only entry names are quoted, so they may hold spaces but no single quote; the paths must
    // hold no spaces.
    command += " '" + entries[i].first + "' " + part.string();
  }
  const auto [out, ok] = run(command);
  // A fatal assertion returns from this helper only, so a test that called it goes on and then
  // fails where it opens the missing archive.
  ASSERT_TRUE(ok) << out;
}

// A manifest the reader takes, from an archive of our own writer.
std::string good_manifest(const fs::path& dir) {
  {
    // The inner block destroys the writer and its folder before the finished archive is opened
    // again below.
    Folder folder(dir);
    ArchiveWriter w(folder.fd, "ok.zip", "ok.zip", "", 2, 1700000000123);
    w.finish(fixture::finish_input());
  }
  return *open_reader(dir / "ok.zip")->read("dovrell.json");
}

// The depth equals the count given: nest(3) is "[[[]]]".
std::string nest(std::size_t levels, std::string_view inner = "") {
  return std::string(levels, '[') + std::string(inner) + std::string(levels, ']');
}

// An empty result means that nothing was thrown, which lets one table hold accepted and refused
// cases alike. Exceptions not derived from std::exception pass through and fail the test.
template <class F>
std::string error_of(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(BoundedArchiveTest, EntryJsonNestsNoDeeperThanTheBridgesMessages) {
  TempDir dir;
  const std::string manifest = good_manifest(dir.path);
  const std::string too_deep = " in archive is nested more than 128 levels deep";
  // With the two levels around it, nest(126) reaches exactly 128 and is accepted, while nest(127)
  // makes 129 and is refused. The case with 1000 brackets inside a string must pass: they are
  // text, not nesting, and the escaped quote after them must not be taken for the end of the
  // string. The index case puts its deep value in the second record, behind a good one.
  struct Case {
    std::string name, entry, text, error;
  };
  // {"folders": [...]} is two levels already.
  const Case cases[] = {
      {"folders at the limit", "folders.json", "{\"folders\":[" + nest(126) + "]}", ""},
      {"folders one past it", "folders.json", "{\"folders\":[" + nest(127) + "]}", "folders.json" + too_deep},
      {"folders a bomb", "folders.json", "{\"folders\":[" + nest(200000) + "]}", "folders.json" + too_deep},
      {"brackets in a name", "folders.json", "{\"folders\":[{\"name\":\"" + std::string(1000, '[') + "\\\"{\"}]}", ""},
      {"an index record", "index/messages.json", "[{\"id\":\"m1\"}," + nest(200000) + "]", "index/messages.json" + too_deep},
      {"the manifest", "dovrell.json", nest(200000), "dovrell.json" + too_deep},
  };
  int n = 0;
  for (const auto& c : cases) {
    const fs::path zip = dir.path / ("case" + std::to_string(n++) + ".zip");
    std::vector<std::pair<std::string, std::string>> entries = {{"messages/m1.eml", "x"}, {c.entry, c.text}};
    // The manifest case supplies its own dovrell.json; adding the good one as well would put the
    // same name in the archive twice.
    if (c.entry != "dovrell.json") entries.emplace_back("dovrell.json", manifest);
    write_zip(zip, entries);
    const auto r = open_reader(zip);
    // Whichever reading meets the entry first: opening, the index's pages,
    // a whole read, a verification.
    std::string got = error_of([&] { (void)r->summary(); });
    // Tried only when the summary succeeded, so the first refusal is the one compared. An accepted
    // case must get through both calls, even with no index entry in the archive.
    if (got.empty()) got = error_of([&] { (void)r->index_page(0, 2000); });
    EXPECT_EQ(got, c.error) << c.name;
    // The same reader is asked again after its refusal: each way of reading the index must report
    // the error itself, with the same text.
    if (c.entry == "index/messages.json") {
      EXPECT_EQ(error_of([&] { (void)r->contents(); }), c.error) << c.name;
      EXPECT_EQ(error_of([&] { (void)r->verify(); }), c.error) << c.name;
    }
  }
}

TEST(BoundedArchiveTest, AnIndexOfMoreRecordsThanItsStoredBytesIsRefusedOnItsFirstPage) {
  TempDir dir;
  const std::string manifest = good_manifest(dir.path);
  // Builds a JSON array by repeating one record: records(3, "{}") is "[{},{},{}]". With 300,000
  // records the text is 900,001 bytes long.
  const auto records = [](std::size_t n, std::string_view record) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) out += (i == 0 ? "" : ",") + std::string(record);
    return out + "]";
  };
  // Scaled down from 3,000,000: 300,000 empty records deflate to a kilobyte
  // or two.
  write_zip(dir.path / "bomb.zip", {{"dovrell.json", manifest}, {"index/messages.json", records(300000, "{}")}});
  // The control: the same empty records, but so few that a page of 2000 returns all three.
  write_zip(dir.path / "few.zip", {{"dovrell.json", manifest}, {"index/messages.json", records(3, "{}")}});
  const auto few = open_reader(dir.path / "few.zip");
  EXPECT_EQ(few->index_page(0, 2000).records.size(), 3u);

  // Opening stands outside error_of because it must succeed; the refusal comes only once pages are
  // read.
  const auto bomb = open_reader(dir.path / "bomb.zip");
  const std::string refused(ArchiveReader::kIndexBeyondArchive);
  EXPECT_EQ(error_of([&] { (void)bomb->index_page(0, 2); }), "");  // records within its bytes still read
  EXPECT_EQ(error_of([&] { (void)bomb->index_page(0, 2000); }), refused);
  // Only ten records are wanted, but 5000 must be parsed to reach them, and that work falls under
  // the same bound.
  EXPECT_EQ(error_of([&] { (void)bomb->index_page(5000, 10); }), refused);  // passing over counts too
}

TEST(BoundedArchiveTest, EntriesTakenWholeAreRefusedAboveAMessageBeforeInflating) {
  TempDir dir;
  // The two large entries differ by one byte, on either side of the limit: exactly the maximum is
  // read, one byte more is refused.
  write_zip(dir.path / "big.zip", {{"small.eml", "hello"},
                                   {"big.eml", "zeros:" + std::to_string(kMaxMessageEntrySize + 1)},
                                   {"limit.eml", "zeros:" + std::to_string(kMaxMessageEntrySize)}});
  EXPECT_LT(fs::file_size(dir.path / "big.zip"), 1u << 20);
  const auto r = open_reader(dir.path / "big.zip");
  // The clock covers the whole read, including the release of its result, and hands back the error
  // along with the time.
  const auto timed = [&](std::string_view name, std::uint64_t max) {
    const auto start = std::chrono::steady_clock::now();
    const std::string error = error_of([&] { (void)r->read(name, max); });
    return std::make_pair(error, std::chrono::steady_clock::now() - start);
  };
  // Read first to learn what inflating a full-sized entry costs on this machine; the refusal is
  // then measured against that rather than a fixed time.
  const auto [whole_error, whole] = timed("limit.eml", kMaxMessageEntrySize);
  EXPECT_EQ(whole_error, "");
  const auto [refused_error, refused] = timed("big.eml", kMaxMessageEntrySize);
  EXPECT_EQ(refused_error, "Failed to decompress archive: entry too large: big.eml");
  // Refused from its record: a small part of inflating what it declares.
  EXPECT_LT(refused * 20, whole);
  // A refusal leaves the reader usable for its other entries.
  EXPECT_EQ(*r->read("small.eml", kMaxMessageEntrySize), "hello");
  // Other readers keep the archive-wide bound.
  EXPECT_EQ(r->read("big.eml")->size(), kMaxMessageEntrySize + 1);
}

}  // namespace
}  // namespace orvalix::archive
