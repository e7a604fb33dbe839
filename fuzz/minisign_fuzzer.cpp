// libFuzzer driver for the minisign verifier: the input is a key file, a NUL,
// a signature file, a NUL and the signed data. Parsing and verifying
// arbitrary bytes may only fail with minisign::Error, and so may the
// updater's base64 form of the same two files.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "shell/facilities/minisign.hpp"

namespace ms = orvalix::shell::minisign;

namespace {

// The text up to the next NUL, which is consumed with it.
std::string_view take_piece(std::string_view& rest) {
  std::string_view piece = rest.substr(0, rest.find('\0'));
  rest.remove_prefix(std::min(piece.size() + 1, rest.size()));
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  std::string_view key = take_piece(rest), signature = take_piece(rest);
  auto signed_data = std::span(data, size).last(rest.size());
  try {
    ms::verify(ms::parse_public_key(key), ms::parse_signature(signature), signed_data);
  } catch (const ms::Error&) {
  }
  try {
    ms::verify_encoded(key, signature, signed_data);
  } catch (const ms::Error&) {
  }
  return 0;
}
