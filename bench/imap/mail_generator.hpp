#pragma once
// Realistic test mail for the fetch benchmark: a fixed-seed mix of plain
// notes, text-and-HTML newsletters, replies in threads and messages with
// PDF or image attachments, so the client parses the shapes a real folder
// holds. The same index always gives the same bytes.
#include <cstdint>
#include <string>

namespace orvalix::bench {

struct GeneratedMail {
  std::string bytes;        // CRLF line ends, as a server stores them
  std::int64_t date = 0;    // seconds since the epoch, also the Date header
  bool seen = false;
  bool flagged = false;
};

// Message `index` (0-based) of a folder generated from `seed`.
GeneratedMail generate_mail(std::uint64_t seed, std::uint32_t index);

}  // namespace orvalix::bench
