/*
 * Wraps the shared base64url codec for the IMAP code: a decoding fault, which the codec returns as
 * a value, is turned into a readable sentence and thrown. Encoding passes straight through.
 */
#include "imap/base64url.hpp"

#include <cstdio>
#include <variant>

#include "net/base64url.hpp"

namespace orvalix::imap {
namespace {

// The character as a reader can see it: printable ASCII in quotes, anything
// else (line breaks, bytes of UTF-8) by its code.
std::string shown(unsigned char c) {
  // A space is below 0x21 and so appears as 0x20, a line feed as 0x0A.
  if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", c);
  return buffer;
}

std::string describe(const net::Base64UrlFault& fault) {
  using Kind = net::Base64UrlFault::Kind;
  std::string at = std::to_string(fault.offset);
  switch (fault.kind) {
    case Kind::Padding:
    case Kind::Symbol:
      // A '=' gets the padding text under either kind.
      if (fault.symbol == '=') return "padding '=' at offset " + at + " is not allowed";
      return "invalid character " + shown(fault.symbol) + " at offset " + at;
    case Kind::Length:
      // For this kind the offset is printed as the length itself.
      return "invalid length " + at + ": one character left over after the last group of four";
    case Kind::LastSymbol:
      return "trailing bits of the last character " + shown(fault.symbol) + " at offset " + at + " are not zero";
  }
  return "invalid base64url";
}

}  // namespace

std::string base64url_decode(std::string_view text) {
  auto result = net::decode_base64url(text);
  if (auto* fault = std::get_if<net::Base64UrlFault>(&result)) throw Base64UrlError(describe(*fault));
  // The fault case has already thrown, so the variant holds the string here and can be moved out.
  return std::move(std::get<std::string>(result));
}

std::string base64url_encode(std::string_view bytes) { return net::encode_base64url(bytes); }

}  // namespace orvalix::imap
