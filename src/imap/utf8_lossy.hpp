#pragma once
// Bytes as UTF-8 text: every well-formed sequence passes unchanged (NUL, CR LF
// and a byte-order mark included) and every maximal ill-formed subsequence
// becomes one U+FFFD, as the WHATWG Encoding Standard's decoder does. Pure.
#include <string>
#include <string_view>

namespace orvalix::imap {

std::string utf8_lossy(std::string_view bytes);

}  // namespace orvalix::imap
