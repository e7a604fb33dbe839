#pragma once
// minisign public keys and signatures (Ed25519), parsed and verified without
// I/O. Texts arrive as the files' contents; the updater's configuration and
// manifests carry those contents as standard base64, decoded by the caller
// with decode_base64_text.
//
//   key file:       "untrusted comment: …" / base64("Ed" ‖ key id(8) ‖ public key(32))
//   signature file: "untrusted comment: …" / base64(alg(2) ‖ key id(8) ‖ signature(64))
//                   "trusted comment: …"   / base64(global signature(64))
// alg "Ed" signs the file itself, "ED" its BLAKE2b-512 hash; the global
// signature covers the signature bytes followed by the trusted comment, so the
// comment cannot be swapped.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::shell::minisign {

struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class Algorithm { pure, prehashed };

struct Signature {
  Algorithm algorithm = Algorithm::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

// Throw Error with a text that says what is wrong with the file.
PublicKey parse_public_key(std::string_view file_text);
Signature parse_signature(std::string_view file_text);

// Throws Error when the signature is by another key, or when it or its
// trusted comment does not verify.
void verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data);

// The updater's form: the key file as base64 (as the configuration holds it)
// and the signature file as base64, or as its text. Throws Error.
void verify_encoded(std::string_view public_key_base64, std::string_view signature_field,
                    std::span<const std::uint8_t> data);

// The key id as minisign prints it: the eight bytes as one little-endian
// number in upper-case hexadecimal.
std::string key_id_text(const KeyId& id);

// Standard base64 with padding; surrounding white space is ignored.
// Throws Error("… is not valid base64") naming `what`.
std::vector<std::uint8_t> decode_base64(std::string_view text, std::string_view what);
// The same, for a text file carried as base64.
std::string decode_base64_text(std::string_view text, std::string_view what);

}  // namespace orvalix::shell::minisign
