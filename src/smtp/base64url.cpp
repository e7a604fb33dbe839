#include "smtp/base64url.hpp"

#include <array>
#include <cstdint>

#include "net/time_limit.hpp"

namespace orvalix::smtp {
namespace {

constexpr std::array<std::int8_t, 256> make_table() {
  std::array<std::int8_t, 256> t{};
  for (auto& v : t) v = -1;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::int8_t>(i);
    t['a' + i] = static_cast<std::int8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::int8_t>(52 + i);
  t['-'] = 62;
  t['_'] = 63;
  return t;
}
constexpr auto kTable = make_table();

std::string symbol_text(unsigned char c, std::size_t offset, std::string_view what) {
  return std::string(what) + " " + std::to_string(static_cast<int>(c)) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::variant<std::string, std::string> decode_base64url_bytes(std::string_view text) {
  using Result = std::variant<std::string, std::string>;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (kTable[c] >= 0) continue;
    // Trailing "=" signs are padding, which the transfer form never carries.
    if (c == '=' && text.find_first_not_of('=', i) == std::string_view::npos) {
      return Result(std::in_place_index<1>, "Invalid padding");
    }
    return Result(std::in_place_index<1>, symbol_text(c, i, "Invalid symbol"));
  }
  if (text.size() % 4 == 1) {
    return Result(std::in_place_index<1>, "Invalid input length: " + std::to_string(text.size()));
  }
  // A last symbol carrying bits beyond the last whole byte has two spellings;
  // only the canonical one (those bits zero) is accepted.
  std::size_t rest = text.size() % 4;
  if (rest != 0) {
    std::size_t last = text.size() - 1;
    auto c = static_cast<unsigned char>(text[last]);
    int mask = rest == 2 ? 0x0F : 0x03;
    if ((kTable[c] & mask) != 0) return Result(std::in_place_index<1>, symbol_text(c, last, "Invalid last symbol"));
  }
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    acc = (acc << 6) | static_cast<std::uint32_t>(kTable[static_cast<unsigned char>(ch)]);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return Result(std::in_place_index<0>, std::move(out));
}

std::string decode_base64url(std::string_view text) {
  auto result = decode_base64url_bytes(text);
  if (result.index() == 1) throw net::Failure("Base64 decode error: " + std::get<1>(result));
  return std::move(std::get<0>(result));
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (std::size_t left = bytes.size() - i; left > 0) {
    std::uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
    if (left == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += left == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace orvalix::smtp
