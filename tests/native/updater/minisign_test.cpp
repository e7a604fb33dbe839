/*
 * Exercises minisign key parsing, signature parsing and verification with files built on the spot
 * with libsodium. Signer writes a public key file and matching signature files, and the local
 * verify passes both through the parsers before checking the data. error_of turns the outcome into
 * a text, so success and refusal are compared in the same way. Many refusal cases change one thing
 * in a good file, and the expected message then shows which check caught it.
 */
#include "shell/facilities/minisign.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <functional>

#include "shell/facilities/base64.hpp"

namespace ms = orvalix::shell::minisign;
namespace b64 = orvalix::shell::base64;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A throwaway key and minisign's file formats, written out by hand.
struct Signer {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> sk{};

  Signer() {
    // sodium_init returns 1 when the library is already set up, which happens here because several
    // signers are made in one process. Only a negative result is a failure.
    EXPECT_EQ(sodium_init() >= 0, true);
    crypto_sign_keypair(pk.data(), sk.data());
    // The id is random and not derived from the key, so a test can give two different keys the
    // same id.
    randombytes_buf(id.data(), id.size());
  }

  std::array<std::uint8_t, 64> sign(const Bytes& message) const {
    std::array<std::uint8_t, 64> sig{};
    crypto_sign_detached(sig.data(), nullptr, message.data(), message.size(), sk.data());
    return sig;
  }

  // The encoded line holds the two-letter tag, the 8-byte id and the 32-byte key, 42 bytes before
  // base64.
  std::string public_key_file() const {
    Bytes line = bytes_of("Ed");
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), pk.begin(), pk.end());
    return "untrusted comment: minisign public key " + ms::key_id_text(id) + "\n" + b64::encode(line) + "\n";
  }

  std::string signature_file(const Bytes& data, std::string_view alg = "ED",
                             std::string comment = "timestamp:1\tfile:pkg") const {
    Bytes message = data;
    // "ED" signs a 64-byte BLAKE2b hash of the data, while "Ed" signs the data itself. The tag
    // written below tells the verifier which of the two to rebuild.
    if (alg == "ED") {
      message.assign(64, 0);
      crypto_generichash(message.data(), 64, data.data(), data.size(), nullptr, 0);
    }
    const auto sig = sign(message);
    // The global signature covers the 64 signature bytes followed by the comment text, without its
    // "trusted comment: " label. This ties the comment to this one signature.
    Bytes global_message(sig.begin(), sig.end());
    global_message.insert(global_message.end(), comment.begin(), comment.end());
    const auto global = sign(global_message);
    // The signature line is 2 + 8 + 64 = 74 bytes before base64. The tag and the id are not
    // covered by either signature.
    Bytes line = bytes_of(alg);
    line.insert(line.end(), id.begin(), id.end());
    line.insert(line.end(), sig.begin(), sig.end());
    return "untrusted comment: signature from minisign secret key\n" + b64::encode(line) + "\ntrusted comment: " +
           comment + "\n" + b64::encode(global) + "\n";
  }
};

const Bytes kData = bytes_of("the package bytes\n\x00\x01\x02");

void verify(const Signer& key, const std::string& signature_file, const Bytes& data) {
  ms::verify(ms::parse_public_key(key.public_key_file()), ms::parse_signature(signature_file), data);
}

// Only ms::Error becomes a text. Any other exception passes through and fails the test that called
// this.
std::string error_of(const std::function<void()>& run) {
  try {
    run();
  } catch (const ms::Error& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace

TEST(MinisignKey, ReadsTheConfiguredKeyWithItsId) {
  // The program's own key, as the built-in configuration carries it.
  const std::string file = ms::decode_base64_text(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTQyMkZGQjEyNjVDM0UyRgpSV1F2UGx3bXNmOGlWTkgwdG1UcCtML3RUbDRh"
      "dlZXK0hwdmpkVVMzaFRFdnUxYXZTSjFoaHNVYgo=",
      "key");
  EXPECT_EQ(ms::key_id_text(ms::parse_public_key(file).key_id), "5422FFB1265C3E2F");
}

TEST(MinisignKey, RefusesMalformedKeys) {
  struct Case {
    std::string text, error;
  };
  // "Ed12345678" has a tag and an id but no key, 10 bytes where 42 are needed. The row of 42 X
  // bytes has the right length, so it gets as far as the check of the tag.
  const Case cases[] = {
      {"untrusted comment: only a comment\n", "the public key has no key line"},
      {"untrusted comment: x\nnot*base64\n", "the public key is not valid base64"},
      {"untrusted comment: x\n" + b64::encode(bytes_of("Ed12345678")) + "\n", "the public key has the wrong length"},
      {"untrusted comment: x\n" + b64::encode(Bytes(42, 'X')) + "\n", "the public key is not an Ed25519 key"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { ms::parse_public_key(c.text); }), c.error) << c.text;
}

TEST(MinisignVerify, AcceptsBothAlgorithmsAndCrLfLines) {
  const Signer key;
  for (std::string_view alg : {"ED", "Ed"}) {
    EXPECT_EQ(error_of([&] { verify(key, key.signature_file(kData, alg), kData); }), "(no error)") << alg;
  }
  std::string crlf;
  // The carriage return must be dropped from the trusted comment too: it was not part of the
  // signed text, so keeping it would make the global signature fail.
  for (char c : key.signature_file(kData)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(error_of([&] { verify(key, crlf, kData); }), "(no error)");
  // The updater's form: both files as base64.
  EXPECT_EQ(error_of([&] {
              // Whole files are encoded here, so the key and signature lines inside them are in
              // base64 twice.
              ms::verify_encoded(b64::encode(bytes_of(key.public_key_file())),
                                 b64::encode(bytes_of(key.signature_file(kData))), kData);
            }),
            "(no error)");
}

TEST(MinisignVerify, RefusesWhatDoesNotVerify) {
  const Signer key;
  const Signer other;
  Signer impostor;  // another key that claims the configured key's id
  // With the id copied, the comparison of ids passes and only the signature check can refuse this
  // signer.
  impostor.id = key.id;
  Bytes changed = kData;
  changed.back() ^= 1;
  std::string swapped = key.signature_file(kData);
  // Only the comment text changes. The package signature still matches, so the refusal has to come
  // from the global signature.
  swapped.replace(swapped.find("timestamp:1"), 11, "timestamp:2");
  std::string wrong_alg = key.signature_file(kData, "Ed");
  // Claiming the hashed form for a signature over the file itself.
  {
    auto lines = wrong_alg;
    auto start = lines.find('\n') + 1;
    auto end = lines.find('\n', start);
    // The signature line lies between the first two newlines. Changing its second byte turns "Ed"
    // into "ED", so the verifier hashes the data although the signature was made over the data
    // itself. The global signature does not cover the tag and stays valid.
    auto raw = *b64::decode(lines.substr(start, end - start));
    raw[1] = 'D';
    wrong_alg = lines.substr(0, start) + b64::encode(raw) + lines.substr(end);
  }

  struct Case {
    const char* name;
    // The signer whose public key is used for checking, which need not be the one that made the
    // signature.
    const Signer& by;
    std::string signature;
    Bytes data;
    std::string error;
  };
  const Case cases[] = {
      {"changed data", key, key.signature_file(kData), changed, "the signature does not match the package"},
      {"another key", key, other.signature_file(kData), kData,
       "the signature was made with another key (key id " + ms::key_id_text(other.id) + ", expected " +
           ms::key_id_text(key.id) + ")"},
      {"same id, other key", key, impostor.signature_file(kData), kData, "the signature does not match the package"},
      {"swapped trusted comment", key, swapped, kData, "the signature's trusted comment does not verify"},
      {"algorithm flipped", key, wrong_alg, kData, "the signature does not match the package"},
      {"empty data signed, data given", key, key.signature_file({}), kData,
       "the signature does not match the package"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { verify(c.by, c.signature, c.data); }), c.error) << c.name;
}

TEST(MinisignSignature, RefusesMalformedFiles) {
  const Signer key;
  const std::string good = key.signature_file(kData);
  // Returns line n of the good file, counted from 0 and without its newline: untrusted comment,
  // signature, trusted comment, global signature. n must stay below 4.
  auto line = [&](int n) {
    std::size_t at = 0;
    for (int i = 0; i < n; ++i) at = good.find('\n', at) + 1;
    return good.substr(at, good.find('\n', at) - at);
  };
  struct Case {
    std::string text, error;
  };
  // 74 bytes of 'E' have the right length and fail on the tag. Ten of them have a bad tag as well,
  // but the length is reported, so it is checked first. "AAAA" decodes to 3 bytes where a global
  // signature needs 64.
  const Case cases[] = {
      {"", "the signature is incomplete"},
      {line(0) + "\n" + line(1) + "\n", "the signature is incomplete"},
      {"comment\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n",
       "the signature does not begin with an untrusted comment"},
      {line(0) + "\n" + line(1) + "\ncomment: x\n" + line(3) + "\n", "the signature has no trusted comment"},
      {line(0) + "\n" + b64::encode(Bytes(74, 'E')) + "\n" + line(2) + "\n" + line(3) + "\n",
       "the signature uses an unknown algorithm"},
      {line(0) + "\n" + b64::encode(Bytes(10, 'E')) + "\n" + line(2) + "\n" + line(3) + "\n",
       "the signature line has the wrong length"},
      {line(0) + "\n" + line(1) + "\n" + line(2) + "\n" + "AAAA\n", "the global signature has the wrong length"},
      {good + "extra\n", "the signature has unexpected lines after its global signature"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of([&] { ms::parse_signature(c.text); }), c.error) << c.text;
}
