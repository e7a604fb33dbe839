/*
 * Walks the checksum list through one 64 KiB buffer, in which at_ and len_ bound the unread bytes.
 * next joins lines across refills, passes over those that do not parse, and looks ahead so that
 * ended() is already true with the last entry.
 */
#include "archive/digest_cursor.hpp"

#include <cstring>

#include "archive/formats.hpp"

namespace orvalix::archive {

bool DigestCursor::next(std::pair<std::string, std::string>& out) {
  std::string line;
  while (!ended_) {
    line.clear();
    // A last line without a newline reports false yet is still parsed.
    ended_ = !read_line(line);
    if (const auto parsed = parse_digest_line(line)) {
      out = {std::string(parsed->first), std::string(parsed->second)};
      ++position_;
      // Whether another line follows: a list ends with a newline.
      if (!ended_ && !more()) ended_ = true;
      return true;
    }
  }
  return false;
}

bool DigestCursor::read_line(std::string& line) {
  while (true) {
    if (at_ == len_ && !fill()) return false;
    const char* start = buf_.data() + at_;
    const void* nl = std::memchr(start, '\n', len_ - at_);
    if (nl != nullptr) {
      const std::size_t n = std::size_t(static_cast<const char*>(nl) - start);
      line.append(start, n);
      at_ += n + 1;
      return true;
    }
    line.append(start, len_ - at_);
    at_ = len_;
  }
}

// Consumes white space only; the first other character stays for read_line.
bool DigestCursor::more() {
  while (true) {
    if (at_ == len_ && !fill()) return false;
    for (; at_ < len_; ++at_) {
      const char c = buf_[at_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
    }
  }
}

bool DigestCursor::fill() {
  // A missing list behaves like an empty one.
  if (!stream_) return false;
  len_ = stream_->read(buf_.data(), buf_.size());
  at_ = 0;
  return len_ > 0;
}

}  // namespace orvalix::archive
