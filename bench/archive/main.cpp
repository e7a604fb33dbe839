// Archive benchmark driver.
//   write PATH MESSAGES [PASSPHRASE]  writes an archive of generated mail
//   open-one PATH ENTRY               opens it and copies one entry to stdout
//   open-index PATH ENTRY             the same after reading the index and the digest list in pages
//                                     of 1,000, as the pages open one ("archive:open", then
//                                     "archive:read_index" and "archive:read_checksums")
//   open-whole-index PATH ENTRY       the same after parsing the whole index at once
//   read-all PATH                     opens it, reads the index and every message entry
//   read-entries PATH                 opens it and reads every entry its digest list names,
//                                     checking each digest, without parsing the index
// Each prints what it did and its peak RSS (getrusage) on stderr.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>

#include "archive/archive_writer.hpp"
#include "archive/codec.hpp"
#include "archive/reader.hpp"

namespace ar = orvalix::archive;

namespace {

// ru_maxrss is a high-water mark, in KiB on Linux: it never falls, so a later reading includes the
// peak of every earlier phase.
long peak_rss_kib() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Plain text that reads like mail and deflates like it: words from a small
// vocabulary, lines of about 70 characters.
std::string body(std::mt19937& rng, std::size_t bytes) {
  static const char* words[] = {"meeting", "project", "update",  "please", "review", "attached", "thanks",
                                "schedule", "budget", "report",  "team",   "client", "deadline", "regards",
                                "question", "draft",  "invoice", "next",   "week",   "the",      "and"};
  std::string out;
  std::size_t line = 0;
  while (out.size() < bytes) {
    const char* w = words[rng() % (sizeof words / sizeof *words)];
    out += w;
    // line counts each word together with the separator after it. A count of 71 or more ends the
    // line, so a full line holds 70 to 78 characters before its CRLF.
    line += std::strlen(w) + 1;
    if (line > 70) {
      out += "\r\n";
      line = 0;
    } else {
      out += ' ';
    }
  }
  return out;
}

// Feeds generated mail to one ArchiveWriter: for each message add_message first, then
// add_index_record with the paths, sizes and digests it returned, and finish once at the end.
int write(const std::string& path, std::size_t messages, const std::string& passphrase) {
  const std::filesystem::path target(path);
  // PATH needs a folder part: for a bare file name parent_path() is empty and open fails.
  const int folder = ::open(target.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) throw std::runtime_error("cannot open the folder of " + path);
  // The fixed seed makes runs with the same MESSAGES generate the same mail, so their figures can
  // be compared.
  std::mt19937 rng(42);
  // 40 distinct attachments, one on every 20th message: most are repeats.
  std::vector<std::string> attachments;
  for (int i = 0; i < 40; ++i) {
    std::string a(16 * 1024, '\0');
    for (auto& c : a) c = char(rng());
    attachments.push_back(std::move(a));
  }
  const auto started = std::chrono::steady_clock::now();
  std::uint64_t raw_bytes = 0;
  long rss_half = 0;
  {
    // The writer lives in its own block so that it is destroyed before the folder descriptor it
    // was given is closed.
    ar::ArchiveWriter writer(folder, target.filename(), path, passphrase, 4, 1'700'000'000'000);
    for (std::size_t i = 0; i < messages; ++i) {
      const std::string id = "msg-" + std::to_string(i);
      const std::string subject = "Subject " + std::to_string(i) + " about the project";
      std::string raw = "From: \"Sender " + std::to_string(i % 97) + "\" <sender" + std::to_string(i % 97) +
                        "@example.org>\r\nTo: ann@example.org\r\nSubject: " + subject +
                        "\r\nMessage-ID: <" + id + "@example.org>\r\nDate: Tue, 14 Nov 2023 22:13:20 +0000\r\n"
                        "Content-Type: text/plain; charset=UTF-8\r\n\r\n" + body(rng, 1500 + rng() % 4000);
      // Taken before raw is moved into add_message. Attachments are not in this sum, so the
      // reported MB of mail covers the message text alone.
      raw_bytes += raw.size();
      std::vector<ar::AttachmentIn> att;
      // Messages 0, 20, 40 and so on get one attachment: 1000 messages make 50 picks from the pool
      // of 40, so at least 10 are repeats.
      if (i % 20 == 0) att.push_back({attachments[rng() % attachments.size()]});
      // Threads group three messages by i / 3, so messages 3, 4 and 5 form t1: the first goes to
      // Sent Items, the other two to INBOX.
      const std::string folder_path = i % 3 == 0 ? "Sent Items" : "INBOX";
      const auto added = writer.add_message(folder_path, id, std::move(raw), std::move(att));
      // emlPath, rawSizeBytes and sha256 come from the result of add_message, so the record can
      // only be built after that call. read_all later finds each message by emlPath.
      nlohmann::json record = {
          {"id", id}, {"messageIdHeader", nullptr}, {"folderPath", folder_path}, {"folderId", "f"},
          {"threadId", "t" + std::to_string(i / 3)}, {"subject", subject}, {"snippet", "a snippet of the body"},
          {"from", {{"name", "Sender"}, {"address", "sender@example.org"}}},
          {"to", nlohmann::json::array({{{"name", nullptr}, {"address", "ann@example.org"}}})},
          {"cc", nlohmann::json::array()}, {"bcc", nlohmann::json::array()}, {"date", 1'700'000'000'000 + i},
          {"isRead", true}, {"isStarred", false}, {"labels", {folder_path}}, {"emlPath", added.eml.path},
          {"rawSizeBytes", added.eml.size}, {"sha256", added.eml.sha256}, {"attachments", nlohmann::json::array()}};
      for (const auto& a : added.attachments)
        record["attachments"].push_back({{"attachmentId", "a"}, {"filename", "a.bin"},
                                         {"contentType", "application/octet-stream"}, {"sizeBytes", a.size},
                                         {"contentHashSha256", a.sha256}, {"archivePath", a.path}});
      writer.add_index_record(record);
      // Integer division: of 1001 messages the sample is taken after the 500th. With 0 or 1
      // messages the test never holds and the figure stays 0. Comparing half with end shows
      // whether memory grows with the number of messages.
      if (i + 1 == messages / 2) rss_half = peak_rss_kib();
    }
    ar::FinishInput in;
    in.manifest = {"acc", "ann@example.org", "imap", "full", "0.4.21", std::nullopt, std::nullopt};
    in.folders = ar::OrderedJson::array({{{"id", "inbox"}, {"name", "INBOX"}, {"path", "INBOX"}}});
    const auto r = writer.finish(std::move(in));
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::fprintf(stderr,
                 "wrote %zu messages (%.1f MB of mail) into %.1f MB in %.2f s; peak RSS %ld KiB at half, %ld KiB "
                 "at the end\n",
                 messages, raw_bytes / 1e6, r.size_bytes / 1e6, s, rss_half, peak_rss_kib());
  }
  ::close(folder);
  return 0;
}

// A null passphrase, as getenv returns for an unset variable, becomes nullopt, which keeps it
// distinct from a variable that is set but empty.
std::unique_ptr<ar::ArchiveReader> open_reader(const std::string& path, const char* passphrase) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return std::make_unique<ar::ArchiveReader>(fd, passphrase ? std::optional<std::string_view>(passphrase)
                                                            : std::nullopt);
}

enum class Index { none, paged, whole };

int open_one(const std::string& path, const std::string& entry, Index index) {
  auto reader = open_reader(path, std::getenv("ARCHIVE_PASSPHRASE"));
  if (index == Index::whole) reader->contents();
  if (index == Index::paged) {
    (void)reader->summary();
    std::size_t records = 0;
    // next holds where the following page starts and is empty after the last one, which ends the
    // loop. Page and answer text die on each turn, so the loop itself holds one page at a time.
    for (std::optional<std::uint64_t> at = 0; at;) {
      auto page = reader->index_page(*at, 1000);
      records += page.records.size();
      // What the host does with a page: one answer's text, then gone.
      const std::string answer = page.records.dump();
      at = page.next;
    }
    std::size_t digests = 0;
    for (std::optional<std::uint64_t> at = 0; at;) {
      auto page = reader->digest_page(*at, 1000);
      digests += page.entries.size();
      at = page.next;
    }
    std::fprintf(stderr, "%zu index records, %zu digests; ", records, digests);
  }
  // An unknown entry gives no value and becomes an exception, so main returns 1. The bytes go to
  // stdout by length, zero bytes included, while the counts go to stderr and stay out of
  // redirected output.
  const auto bytes = reader->read(entry);
  if (!bytes) throw std::runtime_error("no entry " + entry);
  std::fwrite(bytes->data(), 1, bytes->size(), stdout);
  return 0;
}

int read_all(const std::string& path) {
  const auto started = std::chrono::steady_clock::now();
  auto reader = open_reader(path, std::getenv("ARCHIVE_PASSPHRASE"));
  std::size_t entries = 0;
  std::uint64_t bytes = 0;
  {
    // The parsed index stays alive through the loop, so the peak covers it together with the
    // message being read.
    const auto contents = reader->contents();
    for (const auto& m : contents.messages) {
      const auto eml = reader->read(m["emlPath"].get<std::string>());
      if (!eml) throw std::runtime_error("missing " + m["emlPath"].get<std::string>());
      ++entries;
      bytes += eml->size();
    }
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "read the index and %zu messages (%.1f MB) in %.2f s; peak RSS %ld KiB\n", entries,
               bytes / 1e6, s, peak_rss_kib());
  return 0;
}

// The digest list is itself read as an entry and supplies the names, so an entry it leaves out is
// not read. A missing entry stops the run with an exception; a wrong digest is only counted.
int read_entries(const std::string& path) {
  const auto started = std::chrono::steady_clock::now();
  auto reader = open_reader(path, std::getenv("ARCHIVE_PASSPHRASE"));
  const auto list = reader->read("checksums.sha256");
  if (!list) throw std::runtime_error("no digest list");
  std::size_t entries = 0, bad = 0;
  std::uint64_t bytes = 0;
  for (const auto& [name, digest] : ar::parse_digest_list(*list)) {
    const auto data = reader->read(name);
    if (!data) throw std::runtime_error("missing " + name);
    // Compared as text, so the list must use the same letter case as sha256_hex.
    if (ar::sha256_hex(*data) != digest) ++bad;
    ++entries;
    bytes += data->size();
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "read and checked %zu entries (%.1f MB, %zu bad) in %.2f s; peak RSS %ld KiB\n", entries,
               bytes / 1e6, bad, s, peak_rss_kib());
  return bad == 0 ? 0 : 1;
}

}  // namespace

// Exit status is 0 for success, 1 for an exception or a digest mismatch, 2 for wrong usage.
int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    // stoul throws when the text does not start with a number, which ends in the handler below.
    // Only write takes a passphrase argument; the reading modes use ARCHIVE_PASSPHRASE.
    if (mode == "write" && argc >= 4) return write(argv[2], std::stoul(argv[3]), argc > 4 ? argv[4] : "");
    if (mode == "open-one" && argc == 4) return open_one(argv[2], argv[3], Index::none);
    if (mode == "open-index" && argc == 4) return open_one(argv[2], argv[3], Index::paged);
    if (mode == "open-whole-index" && argc == 4) return open_one(argv[2], argv[3], Index::whole);
    if (mode == "read-all" && argc == 3) return read_all(argv[2]);
    if (mode == "read-entries" && argc == 3) return read_entries(argv[2]);
    std::fprintf(stderr, "usage: %s write PATH MESSAGES [PASSPHRASE] | open-one PATH ENTRY | open-index PATH ENTRY | open-whole-index PATH ENTRY | read-all PATH | read-entries PATH\n", argv[0]);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
