#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "archive/entry_stream.hpp"

namespace orvalix::archive {

// The index ("index/messages.json", a JSON array) one record at a time,
// without holding it whole: the array is split at its top-level commas and
// each record parsed alone. An index that is missing, or not an array,
// reads as empty, as a whole read takes it; a malformed one fails with the
// JSON parser's text when the cursor reaches the fault.
class IndexCursor {
 public:
  explicit IndexCursor(ZipAccess& m);

  // Which record comes next.
  std::uint64_t position() const { return position_; }
  bool ended() const { return ended_; }
  // The bytes the index takes in the archive (0 without one).
  std::uint64_t stored_size() const { return stream_ ? stream_->stored_size() : 0; }

  // The next record's text (appended to `out`, or passed over when it is
  // null); false when the array has ended.
  bool next(std::string* out);

 private:
  static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  int get();
  int skip_space();
  int peek_space();
  // After the closing bracket only white space may follow; reading to the
  // end runs the entry's size and CRC checks.
  void close_array();

  std::unique_ptr<EntryStream> stream_;
  std::array<char, 64 * 1024> buf_{};
  std::size_t at_ = 0, len_ = 0;
  std::uint64_t position_ = 0;
  bool ended_ = false;
};

}  // namespace orvalix::archive
