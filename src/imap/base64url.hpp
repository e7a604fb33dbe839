#pragma once
// The URL-safe base64 of the pages' raw messages: "-" and "_" instead of "+"
// and "/", never padded, never wrapped. Decoding is strict, so a message that
// was mangled on the way (re-encoded, padded, wrapped) is refused instead of
// being stored with bytes missing or changed. Pure.
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvalix::imap {

// what() describes the fault, to follow "base64url decode failed: ".
struct Base64UrlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Refuses "=", every character outside A–Z a–z 0–9 - _ (white space
// included), a length that leaves 1 over a multiple of 4, and a last
// character whose unused low bits are not zero.
std::string base64url_decode(std::string_view text);

std::string base64url_encode(std::string_view bytes);

}  // namespace orvalix::imap
