#pragma once
// How deeply a JSON text nests its arrays and objects, read without parsing.
// nlohmann's parser keeps its nesting on the heap, but copying, comparing and
// writing a value recurse once a level: a value built from outside text
// (an archive's entries, a server's answer) that nests hundreds of thousands
// deep overflows the stack of whoever touches it next. Such texts are
// refused before they are parsed, at the limit the bridge puts on the
// messages it takes in.
#include <cstddef>
#include <string_view>

namespace orvalix::base {

// Levels of arrays and objects a value from outside text may have: the
// bridge's incoming limit (shell/bridge_message.hpp).
inline constexpr std::size_t kMaxJsonDepth = 128;

// Follows a JSON text one character at a time, for scans that look at its
// brackets and commas without parsing it: what lies inside a string (its
// quotes and escapes included) is no structure.
class JsonStrings {
 public:
  // Whether `c`, the text's next character, stands outside every string.
  bool outside(char c) {
    if (in_string_) {
      if (escaped_) escaped_ = false;
      else if (c == '\\') escaped_ = true;
      else if (c == '"') in_string_ = false;
      return false;
    }
    if (c == '"') {
      in_string_ = true;
      return false;
    }
    return true;
  }

 private:
  bool in_string_ = false, escaped_ = false;
};

// Whether `text` opens more than `limit` arrays and objects inside one
// another. Brackets inside strings do not count; the text need not be valid
// JSON (the parser judges that). Linear, no recursion.
inline bool json_deeper_than(std::string_view text, std::size_t limit = kMaxJsonDepth) {
  std::size_t depth = 0;
  JsonStrings strings;
  for (const char c : text) {
    if (!strings.outside(c)) continue;
    if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace orvalix::base
