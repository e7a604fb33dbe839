/*
 * Turns minisign key and signature texts into fixed-size structs and checks them with libsodium,
 * reporting failures by throwing Error. Data runs one way: optional base64 unwrapping, splitting
 * into lines, decoding a line to bytes, an exact length check, then copying by offset. verify
 * works on the parsed structs alone, so the parsers must have accepted both texts first.
 * verify_encoded chains these steps for callers that hold the encoded forms. No state is kept
 * between calls apart from libsodium's own set-up.
 */
#include "shell/facilities/minisign.hpp"

#include <sodium.h>

#include <cstdio>

#include "shell/facilities/base64.hpp"

namespace orvalix::shell::minisign {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// Sodium's own state is set up once; calling it again is cheap and safe.
void ensure_sodium() {
  // sodium_init gives 0 the first time, 1 when it is already set up and -1 on failure, so only
  // negative values are errors.
  if (sodium_init() < 0) throw Error("the signature library could not start");
}

// Returns a view into the caller's text, not a copy; input of white space alone gives an empty
// view.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Lines without their "\n" or "\r\n"; a final line break adds no empty line.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into `text`, which must outlive them. Empty lines in the middle are kept,
  // since parse_signature finds its parts by line number: "a\r\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    // Without a further "\n", `end` is npos and substr takes the whole rest as the last line.
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace

std::vector<std::uint8_t> decode_base64(std::string_view text, std::string_view what) {
  auto bytes = base64::decode(text);
  if (!bytes) throw Error(std::string(what) + " is not valid base64");
  return std::move(*bytes);
}

std::string decode_base64_text(std::string_view text, std::string_view what) {
  const auto bytes = decode_base64(text, what);
  return std::string(bytes.begin(), bytes.end());
}

std::string key_id_text(const KeyId& id) {
  std::string out;
  char digits[3];
  // Walks from the last byte to the first, because the id is a little-endian number: bytes 01 02
  // 03 04 05 06 07 08 print as 0807060504030201.
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    std::snprintf(digits, sizeof digits, "%02X", *it);
    out += digits;
  }
  return out;
}

PublicKey parse_public_key(std::string_view file_text) {
  // The comment line is optional: a bare key line is what minisign's -P takes.
  std::string_view key_line;
  // The first line that is neither blank nor an untrusted comment is taken as the key; whatever
  // follows it is not looked at.
  for (auto line : lines_of(file_text)) {
    if (line.starts_with(kUntrusted) || trim(line).empty()) continue;
    key_line = line;
    break;
  }
  if (key_line.empty()) throw Error("the public key has no key line");
  const auto bytes = decode_base64(key_line, "the public key");
  // 2 algorithm bytes + 8 key id bytes + 32 key bytes = 42. The exact check must come before the
  // indexing and copies below, which have no bounds checks of their own.
  if (bytes.size() != 42) throw Error("the public key has the wrong length");
  if (bytes[0] != 'E' || bytes[1] != 'd') throw Error("the public key is not an Ed25519 key");
  PublicKey key;
  std::copy(bytes.begin() + 2, bytes.begin() + 10, key.key_id.begin());
  std::copy(bytes.begin() + 10, bytes.end(), key.key.begin());
  return key;
}

Signature parse_signature(std::string_view file_text) {
  const auto lines = lines_of(file_text);
  if (lines.size() < 4) throw Error("the signature is incomplete");
  if (!lines[0].starts_with(kUntrusted)) throw Error("the signature does not begin with an untrusted comment");
  if (!lines[2].starts_with(kTrusted)) throw Error("the signature has no trusted comment");
  // Only blank lines may follow the fourth line.
  for (std::size_t i = 4; i < lines.size(); ++i)
    if (!trim(lines[i]).empty()) throw Error("the signature has unexpected lines after its global signature");

  const auto sig = decode_base64(lines[1], "the signature line");
  // 2 + 8 + 64 = 74, so the copies below fill key_id and signature exactly.
  if (sig.size() != 74) throw Error("the signature line has the wrong length");
  Signature s;
  if (sig[0] == 'E' && sig[1] == 'd')
    s.algorithm = Algorithm::pure;
  else if (sig[0] == 'E' && sig[1] == 'D')
    s.algorithm = Algorithm::prehashed;
  else
    throw Error("the signature uses an unknown algorithm");
  std::copy(sig.begin() + 2, sig.begin() + 10, s.key_id.begin());
  std::copy(sig.begin() + 10, sig.end(), s.signature.begin());

  // Kept exactly as written, not trimmed: the global signature covers these bytes, and a changed
  // space would make verify fail.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = decode_base64(lines[3], "the global signature");
  if (global.size() != 64) throw Error("the global signature has the wrong length");
  std::copy(global.begin(), global.end(), s.global_signature.begin());
  return s;
}

void verify(const PublicKey& key, const Signature& signature, std::span<const std::uint8_t> data) {
  ensure_sodium();
  // The key id is not covered by either signature; comparing it first gives a clearer error than a
  // failed match would.
  if (key.key_id != signature.key_id)
    throw Error("the signature was made with another key (key id " + key_id_text(signature.key_id) +
                ", expected " + key_id_text(key.key_id) + ")");

  int ok;
  if (signature.algorithm == Algorithm::pure) {
    ok = crypto_sign_verify_detached(signature.signature.data(), data.data(), data.size(), key.key.data());
  } else {
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> hash{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    // The unkeyed 64-byte BLAKE2b hash is what was signed in prehashed mode, so the hash stands in
    // for the data in the check.
    crypto_generichash(hash.data(), hash.size(), data.data(), data.size(), nullptr, 0);
    ok = crypto_sign_verify_detached(signature.signature.data(), hash.data(), hash.size(), key.key.data());
  }
  if (ok != 0) throw Error("the signature does not match the package");

  // Rebuilds the message of the global signature: the 64 signature bytes, then the comment without
  // its "trusted comment: " prefix. A 10-character comment gives 74 bytes.
  std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
  global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    throw Error("the signature's trusted comment does not verify");
}

void verify_encoded(std::string_view public_key_base64, std::string_view signature_field,
                    std::span<const std::uint8_t> data) {
  const PublicKey key = parse_public_key(decode_base64_text(public_key_base64, "the public key"));
  // The prefix tells the two forms apart without doubt, because its colon and spaces are not in
  // the base64 alphabet.
  const Signature signature = parse_signature(signature_field.starts_with(kUntrusted)
                                                  ? std::string(signature_field)
                                                  : decode_base64_text(signature_field, "the signature"));
  verify(key, signature, data);
}

}  // namespace orvalix::shell::minisign
