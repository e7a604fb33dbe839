// orvalix-bench-imap: the initial fetch of one IMAP folder as a first sync
// does it, through the same entry points as the commands.
//
//   orvalix-bench-imap fill MAILDIR COUNT [SEED]
//       writes COUNT generated messages into the Maildir folder MAILDIR
//       (cur/, with sizes and flags in the names, mtime = INTERNALDATE).
//   orvalix-bench-imap fetch PORT [FOLDER] [BATCH]
//       imap_search_folder, then imap_fetch_messages over the found UIDs in
//       batches of BATCH (200), each result turned into the command's JSON
//       answer as the bridge would send it; plain IMAP on localhost as
//       alice/secret (the test Dovecot). Prints one line of figures.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "imap/fetch.hpp"
#include "imap/search.hpp"
#include "mail_generator.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The process's own peak resident size, as the kernel counts it.
long peak_rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

int fill(const std::filesystem::path& dir, std::uint32_t count, std::uint64_t seed) {
  for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(dir / sub);
  std::uint64_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    auto mail = orvalix::bench::generate_mail(seed, i);
    // Dovecot reads ",S=" as the size and the letters after ":2," as flags;
    // names sort by their time part, so UIDs follow the index.
    std::string flags = std::string(mail.flagged ? "F" : "") + (mail.seen ? "S" : "");
    std::string name = std::to_string(mail.date) + ".M" + std::to_string(i) + "P1.bench,S=" +
                       std::to_string(mail.bytes.size()) + ":2," + flags;
    auto path = dir / "cur" / name;
    {
      std::ofstream out(path, std::ios::binary);
      out.write(mail.bytes.data(), static_cast<std::streamsize>(mail.bytes.size()));
      if (!out) {
        std::cerr << "cannot write " << path << "\n";
        return 1;
      }
    }
    timespec times[2] = {{mail.date, 0}, {mail.date, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    total += mail.bytes.size();
  }
  std::printf("messages=%u bytes=%llu\n", count, static_cast<unsigned long long>(total));
  return 0;
}

int fetch(std::uint16_t port, const std::string& folder, std::uint32_t batch) {
  orvalix::imap::ImapConfig config;
  config.host = "localhost";
  config.port = port;
  config.security = "none";
  config.username = "alice";
  config.password = "secret";
  config.auth_method = "password";

  auto start = Clock::now();
  auto found = orvalix::imap::run_search_folder(config, folder, std::nullopt);
  std::size_t answer_bytes = orvalix::imap::to_json(found).dump().size();
  double search_ms = ms_since(start);

  std::size_t messages = 0, attachments = 0;
  std::uint64_t raw_bytes = 0;
  for (std::size_t i = 0; i < found.uids.size(); i += batch) {
    std::vector<std::uint32_t> uids(found.uids.begin() + static_cast<std::ptrdiff_t>(i),
                                    found.uids.begin() + static_cast<std::ptrdiff_t>(std::min(i + batch, found.uids.size())));
    auto result = orvalix::imap::run_fetch_messages(config, folder, uids);
    answer_bytes += orvalix::imap::to_json(result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace).size();
    for (const auto& m : result.messages) {
      raw_bytes += m.raw_size;
      attachments += m.attachments.size();
    }
    messages += result.messages.size();
  }
  double total_ms = ms_since(start);
  std::printf("uids=%zu messages=%zu attachments=%zu raw_bytes=%llu answer_bytes=%zu search_ms=%.1f total_ms=%.1f "
              "messages_per_s=%.0f peak_rss_kb=%ld\n",
              found.uids.size(), messages, attachments, static_cast<unsigned long long>(raw_bytes), answer_bytes,
              search_ms, total_ms, messages / (total_ms / 1000.0), peak_rss_kb());
  // A short fetch is a wrong result, not a fast one.
  return messages == found.uids.size() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() >= 3 && args[0] == "fill")
      return fill(args[1], static_cast<std::uint32_t>(std::stoul(args[2])), args.size() > 3 ? std::stoull(args[3]) : 9);
    if (args.size() >= 2 && args[0] == "fetch")
      return fetch(static_cast<std::uint16_t>(std::stoul(args[1])), args.size() > 2 ? args[2] : "Bench",
                   args.size() > 3 ? static_cast<std::uint32_t>(std::stoul(args[3])) : 200);
  } catch (const std::exception& e) {
    std::cerr << "orvalix-bench-imap: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: orvalix-bench-imap fill MAILDIR COUNT [SEED] | fetch PORT [FOLDER] [BATCH]\n";
  return 2;
}
