#pragma once
// The enciphered container: "MAIL", 00 01 00 01, a 16-byte PBKDF2 salt, a
// 12-byte AES-GCM IV, the 16-byte tag, then the ciphertext of the whole ZIP
// (same length). Key: PBKDF2-HMAC-SHA256 over the passphrase's bytes as
// typed, 600000 rounds, 256 bits; no additional data.
//
// Keys live in SecretKey, wiped when it goes; no function here logs or
// reports a passphrase or a key.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvalix::archive {

inline constexpr std::size_t kHeaderSize = 52;
inline constexpr std::size_t kTagOffset = 36;
inline constexpr unsigned kKdfRounds = 600000;

struct ContainerHeader {
  std::array<unsigned char, 16> salt{};
  std::array<unsigned char, 12> iv{};
  std::array<unsigned char, 16> tag{};
};
std::string format_header(const ContainerHeader& h);
// nullopt-like: false when the bytes are shorter than the header or lack the
// magic (the version bytes are not examined).
bool parse_header(std::string_view bytes, ContainerHeader& out);
bool starts_with_magic(std::string_view bytes);

class SecretKey {
 public:
  SecretKey() = default;
  ~SecretKey();
  SecretKey(const SecretKey&) = delete;
  SecretKey& operator=(const SecretKey&) = delete;
  SecretKey(SecretKey&& other) noexcept;
  SecretKey& operator=(SecretKey&& other) noexcept;
  unsigned char* data() { return bytes_.data(); }
  const unsigned char* data() const { return bytes_.data(); }
  void wipe();

 private:
  std::array<unsigned char, 32> bytes_{};
};

SecretKey derive_key(std::string_view passphrase, const std::array<unsigned char, 16>& salt,
                     unsigned rounds = kKdfRounds);
SecretKey random_key();
void random_bytes(unsigned char* out, std::size_t n);

// A passphrase that holds at least one non-white-space character.
bool passphrase_enables(std::string_view passphrase);

// Streaming AES-256-GCM over the ZIP bytes.
class GcmEncryptor {
 public:
  GcmEncryptor(const SecretKey& key, const std::array<unsigned char, 12>& iv);
  ~GcmEncryptor();
  GcmEncryptor(const GcmEncryptor&) = delete;
  GcmEncryptor& operator=(const GcmEncryptor&) = delete;
  // Ciphertext of `plain`, same length.
  void update(std::string_view plain, std::string& out);
  std::array<unsigned char, 16> finish();

 private:
  void* ctx_;
};

// Checks the tag of a whole ciphertext in one pass (plaintext discarded as
// it is made); false on a wrong key or any damaged byte.
class GcmChecker {
 public:
  GcmChecker(const SecretKey& key, const std::array<unsigned char, 12>& iv);
  ~GcmChecker();
  GcmChecker(const GcmChecker&) = delete;
  GcmChecker& operator=(const GcmChecker&) = delete;
  void update(std::string_view cipher);
  bool finish(const std::array<unsigned char, 16>& tag);

 private:
  void* ctx_;
  std::string scratch_;
};

// GCM enciphers with CTR from counter 2 (a 96-bit IV), so any range of the
// ciphertext deciphers alone: `data` at `offset` of the plaintext stream is
// turned in place (CTR is its own inverse). Valid below 64 GiB.
void ctr_transform(const SecretKey& key, const std::array<unsigned char, 12>& iv, std::uint64_t offset,
                   char* data, std::size_t n);

}  // namespace orvalix::archive
