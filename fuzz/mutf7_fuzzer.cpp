// libFuzzer driver for modified UTF-7 names, with the round trip as oracle:
// a name that decodes must encode again, and that encoding must decode to
// the same text; text that encodes must decode back to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "imap/mutf7.hpp"

using namespace orvalix::imap;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto text = decode_mutf7(input)) {
    auto again = encode_mutf7(*text);
    if (!again || decode_mutf7(*again) != text) __builtin_trap();
  }
  if (auto name = encode_mutf7(input)) {
    if (decode_mutf7(*name) != input) __builtin_trap();
  }
  (void)decode_mutf7_or_raw(input);
  return 0;
}
