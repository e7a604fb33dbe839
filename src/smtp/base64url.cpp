/*
 * Puts the net decoder's faults into words, offered either as a value or as a thrown net::Failure,
 * and encodes bytes the other way in the standard padded alphabet. The two directions use
 * different alphabets, so encode_base64 output is not general input for the decoder here.
 */
#include "smtp/base64url.hpp"

#include <cstdint>

#include "net/base64url.hpp"
#include "net/time_limit.hpp"

namespace orvalix::smtp {
namespace {

std::string symbol_text(unsigned char c, std::size_t offset, std::string_view what) {
  return std::string(what) + " " + std::to_string(static_cast<int>(c)) + ", offset " + std::to_string(offset) + ".";
}

std::string describe(const net::Base64UrlFault& fault) {
  using Kind = net::Base64UrlFault::Kind;
  switch (fault.kind) {
    case Kind::Padding:
      return "Invalid padding";
    case Kind::Symbol:
      return symbol_text(fault.symbol, fault.offset, "Invalid symbol");
    case Kind::Length:
      // For this kind the offset field supplies the length that is reported.
      return "Invalid input length: " + std::to_string(fault.offset);
    case Kind::LastSymbol:
      return symbol_text(fault.symbol, fault.offset, "Invalid last symbol");
  }
  return "Invalid input";
}

}  // namespace

std::variant<std::string, std::string> decode_base64url_bytes(std::string_view text) {
  using Result = std::variant<std::string, std::string>;
  auto result = net::decode_base64url(text);
  // Both alternatives are std::string, so the index alone tells them apart: 0 holds the bytes, 1
  // the description.
  if (auto* fault = std::get_if<net::Base64UrlFault>(&result)) return Result(std::in_place_index<1>, describe(*fault));
  return Result(std::in_place_index<0>, std::move(std::get<std::string>(result)));
}

std::string decode_base64url(std::string_view text) {
  auto result = decode_base64url_bytes(text);
  if (result.index() == 1) throw net::Failure("Base64 decode error: " + std::get<1>(result));
  return std::move(std::get<0>(result));
}

std::string encode_base64(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Rounds up to whole groups of four: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < bytes.size(); i += 3) {
    // Three bytes make 24 bits, read off as four 6-bit indexes from the top: "Man" becomes "TWFu".
    std::uint32_t v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two symbols and "==", two give three symbols and "=": "M" becomes "TQ==",
  // "Ma" becomes "TWE=". The missing low bits count as zero.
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
