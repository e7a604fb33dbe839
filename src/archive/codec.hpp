#pragma once
// Byte codecs the archive needs: lower-case hex, SHA-256, base64 in both
// alphabets, CRC-32.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalix::archive {

std::string hex_lower(std::string_view bytes);
// nullopt unless the text is an even number of hex digits (either case).
std::optional<std::string> from_hex(std::string_view text);

using Sha256 = std::array<unsigned char, 32>;
Sha256 sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

// Incremental SHA-256.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;
  void update(std::string_view bytes);
  std::string hex_final();

 private:
  void* ctx_;
};

std::uint32_t crc32_of(std::string_view bytes, std::uint32_t start = 0);

// Standard alphabet with "=" padding, or the URL-safe one without.
std::string base64_encode(std::string_view bytes, bool url_safe = false);
// Either alphabet (even mixed), with or without trailing "="; nullopt for any
// other character, a "=" before the end, or a length no encoding gives.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orvalix::archive
