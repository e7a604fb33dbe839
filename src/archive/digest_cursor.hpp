#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "archive/entry_stream.hpp"

namespace orvalix::archive {

// The digest list a line at a time: the lines that name an entry.
class DigestCursor {
 public:
  explicit DigestCursor(ZipAccess& m) : stream_(EntryStream::open(m, "checksums.sha256")) {}

  std::uint64_t position() const { return position_; }
  bool ended() const { return ended_; }

  // The next {path, digest}; false at the end of the list.
  bool next(std::pair<std::string, std::string>& out);

 private:
  // Appends a line without its newline; false when it was the last.
  bool read_line(std::string& line);
  // Whether a line naming an entry is left, without taking it: only blank
  // lines and ones without a path (skipped anyway) may end the list.
  bool more();
  bool fill();

  std::unique_ptr<EntryStream> stream_;
  std::array<char, 64 * 1024> buf_{};
  std::size_t at_ = 0, len_ = 0;
  std::uint64_t position_ = 0;
  bool ended_ = false;
};

}  // namespace orvalix::archive
