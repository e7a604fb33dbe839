#pragma once
// The strict decoder of the pages' raw-message transfer form: base64url
// (RFC 4648 §5, "-" and "_" for "+" and "/"), never padded, never wrapped,
// the last symbol canonical. A message mangled on the way (re-encoded,
// padded, wrapped) is refused instead of arriving with bytes missing or
// changed. Each caller words the fault its own way. Pure.
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace orvalix::net {

// Why a text is not strict base64url: the first fault, in the order listed.
struct Base64UrlFault {
  enum class Kind {
    Padding,     // a run of "=" that reaches the end of the text
    Symbol,      // any other character outside A–Z a–z 0–9 - _ ("=" inside the text included)
    Length,      // the length leaves 1 over a multiple of 4
    LastSymbol,  // the last symbol's bits below the last whole byte are not zero
  };
  Kind kind;
  std::size_t offset = 0;  // the character's (for Length: the text's length)
  unsigned char symbol = 0;  // the character (not for Length)
};

std::variant<std::string, Base64UrlFault> decode_base64url(std::string_view text);

// Without padding.
std::string encode_base64url(std::string_view bytes);

}  // namespace orvalix::net
