#pragma once
// Cuts the server's byte stream into whole responses. A response is one line,
// or a line ending in a literal announcement "{N}" followed by N bytes and
// the rest of the line, and so on. Pure: no I/O.
//
// Contract: feed() appends what arrived; next() hands out the next complete
// response (its bytes without the final line end, literals included as they
// came, "{N}\r\n" and data) or nullopt when more bytes are needed. The buffer
// only ever holds bytes that arrived: an announced literal is not allocated
// ahead. Limits are checked as bytes arrive: a line segment longer than
// max_line, or a literal announced larger than max_literal, throws FrameError
// and the stream cannot be used any further.
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvalix::imap {

struct FrameLimits {
  std::size_t max_line = 1 << 20;       // one line segment, literals not counted
  std::size_t max_literal = 64u << 20;  // one literal
};

struct FrameError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Framer {
 public:
  explicit Framer(FrameLimits limits = {}) : limits_(limits) {}

  void feed(std::string_view bytes);
  std::optional<std::string> next();
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  FrameLimits limits_;
  std::string buffer_;
  std::size_t start_ = 0;     // first byte of the response being assembled
  std::size_t segment_ = 0;   // first byte of the current line segment
  std::size_t scanned_ = 0;   // bytes of the segment already searched for a line end
  std::size_t literal_left_ = 0;
};

// The size announced by a line segment that ends in "{N}" or "{N+}"; nullopt
// when it announces none. Throws FrameError for an oversized announcement.
std::optional<std::size_t> announced_literal(std::string_view segment, std::size_t max_literal);

}  // namespace orvalix::imap
