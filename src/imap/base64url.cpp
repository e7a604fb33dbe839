#include "imap/base64url.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

namespace orvalix::imap {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kValues = make_values();

// The character as a reader can see it: printable ASCII in quotes, anything
// else (line breaks, bytes of UTF-8) by its code.
std::string shown(unsigned char c) {
  if (c >= 0x21 && c < 0x7f) return std::string("'") + static_cast<char>(c) + "'";
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", c);
  return buffer;
}

}  // namespace

std::string base64url_decode(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '=') throw Base64UrlError("padding '=' at offset " + std::to_string(i) + " is not allowed");
    if (kValues[c] < 0) {
      throw Base64UrlError("invalid character " + shown(c) + " at offset " + std::to_string(i));
    }
  }
  if (text.size() % 4 == 1) {
    throw Base64UrlError("invalid length " + std::to_string(text.size()) +
                         ": one character left over after the last group of four");
  }
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t bits = 0;
  int held = 0;
  for (char ch : text) {
    bits = (bits << 6) | static_cast<std::uint32_t>(kValues[static_cast<unsigned char>(ch)]);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<char>((bits >> held) & 0xFF));
    }
  }
  // The 2 or 4 bits below the last byte must be zero, else two texts would
  // decode to the same bytes.
  if (held > 0 && (bits & ((1u << held) - 1)) != 0) {
    throw Base64UrlError("trailing bits of the last character " + shown(static_cast<unsigned char>(text.back())) +
                         " at offset " + std::to_string(text.size() - 1) + " are not zero");
  }
  return out;
}

std::string base64url_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::uint32_t bits = 0;
  int held = 0;
  for (char ch : bytes) {
    bits = (bits << 8) | static_cast<unsigned char>(ch);
    held += 8;
    while (held >= 6) {
      held -= 6;
      out.push_back(kAlphabet[(bits >> held) & 0x3F]);
    }
  }
  if (held > 0) out.push_back(kAlphabet[(bits << (6 - held)) & 0x3F]);
  return out;
}

}  // namespace orvalix::imap
