// libFuzzer driver for the raw path's line parsers, which never fail: every
// parser reads the input as a line. The quoted form must unquote to the
// value, and a date read from a FETCH line must be the date read alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "imap/raw_parse.hpp"

using namespace orvalix::imap;

namespace {

std::string unquote(std::string_view quoted) {
  std::string out;
  for (std::size_t i = 1; i + 1 < quoted.size(); ++i) out.push_back(quoted[i] == '\\' ? quoted[++i] : quoted[i]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view line(reinterpret_cast<const char*>(data), size);
  (void)extract_fetch_uid(line);
  (void)extract_literal_size(line);
  (void)parse_untagged_number(line, "EXISTS");
  (void)extract_bracket_number(line, "UIDVALIDITY");
  (void)extract_flags_from_fetch(line);
  if (auto quoted = raw_quoted(line); quoted && unquote(*quoted) != line) __builtin_trap();
  auto date = parse_internal_date(line);
  if (line.find('"') == std::string_view::npos &&
      extract_internal_date("* 1 FETCH (INTERNALDATE \"" + std::string(line) + "\")") != date) {
    __builtin_trap();
  }
  return 0;
}
