/*
 * Converts between bytes and unpadded base64url text, both ways through a small bit accumulator.
 * The decoder checks the whole text before it produces output, so its second loop can look symbols
 * up without testing them again.
 */
#include "net/base64url.hpp"

#include <array>
#include <cstdint>

namespace orvalix::net {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The -1 entries mark bytes outside the alphabet; 0 cannot, being the value of "A".
constexpr std::array<std::int8_t, 256> make_values() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = -1;
  for (std::size_t i = 0; i < kAlphabet.size(); ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<std::int8_t>(i);
  return values;
}
constexpr auto kValues = make_values();

}  // namespace

std::variant<std::string, Base64UrlFault> decode_base64url(std::string_view text) {
  using Kind = Base64UrlFault::Kind;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (kValues[c] >= 0) continue;
    // "QQ==" reports Padding at offset 2, while "Q=Q" reports Symbol at offset 1.
    bool padding = c == '=' && text.find_first_not_of('=', i) == std::string_view::npos;
    return Base64UrlFault{padding ? Kind::Padding : Kind::Symbol, i, c};
  }
  // One leftover symbol carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return Base64UrlFault{Kind::Length, text.size(), 0};
  // The 2 or 4 bits below the last byte must be zero, else two texts would
  // decode to the same bytes.
  if (std::size_t rest = text.size() % 4; rest != 0) {
    auto c = static_cast<unsigned char>(text.back());
    // "QQ" decodes to the byte 0x41, but "QR" is refused: R is 17, and 17 & 0x0F leaves 1.
    int mask = rest == 2 ? 0x0F : 0x03;
    if ((kValues[c] & mask) != 0) return Base64UrlFault{Kind::LastSymbol, text.size() - 1, c};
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
  return out;
}

std::string encode_base64url(std::string_view bytes) {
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
  // Zero bits fill up the last symbol, which is what the decoder's final check demands.
  if (held > 0) out.push_back(kAlphabet[(bits << (6 - held)) & 0x3F]);
  return out;
}

}  // namespace orvalix::net
