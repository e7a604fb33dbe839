#include "archive/index_cursor.hpp"

#include <stdexcept>

#include "archive/formats.hpp"
#include "base/json_depth.hpp"

namespace orvalix::archive {

namespace {

// Fails with the JSON parser's own text for `text`, which is not JSON.
[[noreturn]] void fail_as_json(const std::string& text) {
  const OrderedJson parsed = OrderedJson::parse(text);
  throw std::logic_error("not JSON, yet parsed: " + parsed.dump());
}

}  // namespace

IndexCursor::IndexCursor(ZipAccess& m) : stream_(EntryStream::open(m, "index/messages.json")) {
  if (!stream_) {
    ended_ = true;
    return;
  }
  const int c = skip_space();
  if (c != '[') {
    if (c < 0) fail_as_json("");  // an empty entry is no JSON
    ended_ = true;  // some other value: no records
    return;
  }
  if (peek_space() == ']') {
    get();
    close_array();
  }
}

bool IndexCursor::next(std::string* out) {
  if (ended_) return false;
  int depth = 0;
  base::JsonStrings strings;
  bool any = false;
  while (true) {
    const int c = get();
    if (c < 0) {
      // The document stops inside the array: the parser says so.
      fail_as_json("[" + (out != nullptr ? *out : std::string()));
    }
    if (strings.outside(char(c))) {
      if (c == '[' || c == '{') {
        ++depth;
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      } else if (depth == 0 && (c == ',' || c == ']')) {
        if (!any) fail_as_json("");  // "[1,,2]" or "[1,]"
        ++position_;
        if (c == ']') close_array();
        return true;
      }
    }
    any = any || !is_space(c);
    if (out != nullptr) out->push_back(char(c));
  }
}

int IndexCursor::get() {
  if (at_ == len_) {
    len_ = stream_->read(buf_.data(), buf_.size());
    at_ = 0;
    if (len_ == 0) return -1;
  }
  return static_cast<unsigned char>(buf_[at_++]);
}

int IndexCursor::skip_space() {
  int c;
  do c = get();
  while (is_space(c));
  return c;
}

int IndexCursor::peek_space() {
  const int c = skip_space();
  if (c >= 0) --at_;  // the byte is still in the buffer
  return c;
}

void IndexCursor::close_array() {
  const int c = skip_space();
  if (c >= 0) fail_as_json(std::string("[]") + char(c));
  ended_ = true;
}

}  // namespace orvalix::archive
