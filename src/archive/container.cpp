/*
 * Writes and reads the container header, makes keys, and runs AES-256 over the body through
 * OpenSSL. A writer derives a key from passphrase and salt, streams the plaintext through
 * GcmEncryptor and takes the tag from finish; a reader parses the header, derives the same key and
 * can check the tag with GcmChecker. ctr_transform then deciphers any range without the bytes
 * before it. The GCM classes each own one cipher context, and cipher failures throw, except that
 * GcmChecker::finish answers false.
 */
#include "archive/container.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstring>
#include <stdexcept>

namespace orvalix::archive {

namespace {
constexpr unsigned char kMagic[8] = {'M', 'A', 'I', 'L', 0, 1, 0, 1};
EVP_CIPHER_CTX* ctx_of(void* p) { return static_cast<EVP_CIPHER_CTX*>(p); }
[[noreturn]] void crypto_failed() { throw std::runtime_error("cipher failed"); }

// The caller owns the context returned; on failure it is freed before the throw.
void* new_gcm(const SecretKey& key, const std::array<unsigned char, 12>& iv, bool encrypt) {
  EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
  if (c == nullptr) crypto_failed();
  const auto init = encrypt ? EVP_EncryptInit_ex : EVP_DecryptInit_ex;
  // The order matters: the cipher is chosen first, then the IV length, and key and IV come last,
  // because the IV is read at the length set by then.
  if (init(c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      init(c, nullptr, nullptr, key.data(), iv.data()) != 1) {
    EVP_CIPHER_CTX_free(c);
    crypto_failed();
  }
  return c;
}
}  // namespace

// 8 + 16 + 12 + 16 bytes make kHeaderSize, 52, and the tag begins at 8 + 16 + 12 = kTagOffset, 36.
// parse_header reads the same offsets, so the two must change together.
std::string format_header(const ContainerHeader& h) {
  std::string out(reinterpret_cast<const char*>(kMagic), 8);
  out.append(reinterpret_cast<const char*>(h.salt.data()), 16);
  out.append(reinterpret_cast<const char*>(h.iv.data()), 12);
  out.append(reinterpret_cast<const char*>(h.tag.data()), 16);
  return out;
}

bool starts_with_magic(std::string_view bytes) { return bytes.size() >= 4 && bytes.substr(0, 4) == "MAIL"; }

// `out` is left untouched when the result is false.
bool parse_header(std::string_view bytes, ContainerHeader& out) {
  if (bytes.size() < kHeaderSize || !starts_with_magic(bytes)) return false;
  std::memcpy(out.salt.data(), bytes.data() + 8, 16);
  std::memcpy(out.iv.data(), bytes.data() + 24, 12);
  std::memcpy(out.tag.data(), bytes.data() + kTagOffset, 16);
  return true;
}

SecretKey::~SecretKey() { wipe(); }
// Moving an array copies it, so the source is wiped to leave one live copy of the key.
SecretKey::SecretKey(SecretKey&& other) noexcept : bytes_(other.bytes_) { other.wipe(); }
SecretKey& SecretKey::operator=(SecretKey&& other) noexcept {
  // Without this test a self-move would wipe the key it should keep.
  if (this != &other) {
    bytes_ = other.bytes_;
    other.wipe();
  }
  return *this;
}
// OPENSSL_cleanse is used because a compiler may drop a plain memset on memory about to die.
void SecretKey::wipe() { OPENSSL_cleanse(bytes_.data(), bytes_.size()); }

SecretKey derive_key(std::string_view passphrase, const std::array<unsigned char, 16>& salt, unsigned rounds) {
  SecretKey key;
  if (PKCS5_PBKDF2_HMAC(passphrase.data(), int(passphrase.size()), salt.data(), int(salt.size()), int(rounds),
                        EVP_sha256(), 32, key.data()) != 1)
    crypto_failed();
  return key;
}

void random_bytes(unsigned char* out, std::size_t n) {
  if (RAND_bytes(out, int(n)) != 1) throw std::runtime_error("random source failed");
}

SecretKey random_key() {
  SecretKey key;
  random_bytes(key.data(), 32);
  return key;
}

// Looks at single bytes and knows ASCII white space only; the bytes of a UTF-8 no-break space
// count as content. Empty text gives false.
bool passphrase_enables(std::string_view passphrase) {
  for (unsigned char c : passphrase) {
    if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v')) return true;
  }
  return false;
}

GcmEncryptor::GcmEncryptor(const SecretKey& key, const std::array<unsigned char, 12>& iv)
    : ctx_(new_gcm(key, iv, true)) {}
GcmEncryptor::~GcmEncryptor() { EVP_CIPHER_CTX_free(ctx_of(ctx_)); }

// Replaces `out` on each call, so the caller must store one piece before enciphering the next. The
// length goes to OpenSSL as an int, which bounds the size of a piece.
void GcmEncryptor::update(std::string_view plain, std::string& out) {
  out.resize(plain.size());
  int len = 0;
  if (!plain.empty() && (EVP_EncryptUpdate(ctx_of(ctx_), reinterpret_cast<unsigned char*>(out.data()), &len,
                                           reinterpret_cast<const unsigned char*>(plain.data()),
                                           int(plain.size())) != 1 ||
                         std::size_t(len) != plain.size()))
    crypto_failed();
}

// Call once, after the last update. GCM holds no partial block back, hence the demand for zero
// final bytes, and the tag exists only after the final call.
std::array<unsigned char, 16> GcmEncryptor::finish() {
  unsigned char rest[16];
  int len = 0;
  std::array<unsigned char, 16> tag{};
  if (EVP_EncryptFinal_ex(ctx_of(ctx_), rest, &len) != 1 || len != 0 ||
      EVP_CIPHER_CTX_ctrl(ctx_of(ctx_), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) != 1)
    crypto_failed();
  return tag;
}

GcmChecker::GcmChecker(const SecretKey& key, const std::array<unsigned char, 12>& iv)
    : ctx_(new_gcm(key, iv, false)) {}
GcmChecker::~GcmChecker() {
  // Cleansed before the string releases its memory; this also covers an update that threw halfway.
  OPENSSL_cleanse(scratch_.data(), scratch_.size());
  EVP_CIPHER_CTX_free(ctx_of(ctx_));
}

void GcmChecker::update(std::string_view cipher) {
  if (cipher.empty()) return;
  scratch_.resize(cipher.size());
  int len = 0;
  if (EVP_DecryptUpdate(ctx_of(ctx_), reinterpret_cast<unsigned char*>(scratch_.data()), &len,
                        reinterpret_cast<const unsigned char*>(cipher.data()), int(cipher.size())) != 1)
    crypto_failed();
  OPENSSL_cleanse(scratch_.data(), scratch_.size());
}

// The expected tag must be set before the final call, which does the comparison. It is copied
// because the control call takes a non-const pointer.
bool GcmChecker::finish(const std::array<unsigned char, 16>& tag) {
  std::array<unsigned char, 16> copy = tag;
  unsigned char rest[16];
  int len = 0;
  if (EVP_CIPHER_CTX_ctrl(ctx_of(ctx_), EVP_CTRL_GCM_SET_TAG, 16, copy.data()) != 1) return false;
  return EVP_DecryptFinal_ex(ctx_of(ctx_), rest, &len) == 1;
}

void ctr_transform(const SecretKey& key, const std::array<unsigned char, 12>& iv, std::uint64_t offset, char* data,
                   std::size_t n) {
  if (n == 0) return;
  // GCM keeps counter 1 for the tag, so data block 0 uses counter 2. Offset 40 lies in block 2,
  // which uses counter 4, at 8 bytes into it. The counter fills the last four bytes, high byte
  // first.
  const std::uint64_t block = offset / 16;
  unsigned char counter[16];
  std::memcpy(counter, iv.data(), 12);
  const std::uint32_t c = std::uint32_t(2 + block);
  counter[12] = std::uint8_t(c >> 24);
  counter[13] = std::uint8_t(c >> 16);
  counter[14] = std::uint8_t(c >> 8);
  counter[15] = std::uint8_t(c);
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  if (ctx == nullptr) crypto_failed();
  // Frees the context on every way out, including the throws below.
  struct Free {
    EVP_CIPHER_CTX* c;
    ~Free() { EVP_CIPHER_CTX_free(c); }
  } guard{ctx};
  if (EVP_EncryptInit_ex(ctx, EVP_aes_256_ctr(), nullptr, key.data(), counter) != 1) crypto_failed();
  unsigned char skip[16] = {};
  int len = 0;
  // Enciphers `into` throwaway bytes so that the keystream stands at the exact offset when the
  // real data starts.
  if (const auto into = int(offset % 16); into > 0 && EVP_EncryptUpdate(ctx, skip, &len, skip, into) != 1)
    crypto_failed();
  auto* p = reinterpret_cast<unsigned char*>(data);
  while (n > 0) {
    const int chunk = n > (1u << 30) ? (1 << 30) : int(n);
    if (EVP_EncryptUpdate(ctx, p, &len, p, chunk) != 1) crypto_failed();
    p += chunk;
    n -= std::size_t(chunk);
  }
}

}  // namespace orvalix::archive
