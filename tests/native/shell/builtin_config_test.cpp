/*
 * Checks the values that build_config returns against the formats their readers expect. The policy
 * must survive a round trip through the parser and writer in shell/csp.hpp, the updater key must
 * decode through two layers of base64 to a key whose id matches its own comment, and the icon must
 * be a 16 by 16 RGBA image that is neither blank nor solid.
 */
#include "config/builtin_config.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>

#include "shell/csp.hpp"

namespace orvalix::config {
namespace {

// EVP_DecodeBlock writes 3 bytes for every 4 characters and counts padding as zero bytes, so each
// trailing '=' is taken off again: 4 characters ending in one '=' give 2 bytes. The text needs at
// least two characters, as the last two are inspected. Undecodable text gives an empty string.
std::string base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
  if (n < 0) return {};
  out.resize(static_cast<std::size_t>(n) - std::count(text.end() - 2, text.end(), '='));
  return out;
}

TEST(BuiltInConfigTest, PolicyTextIsWellFormed) {
  const auto c = build_config();
  // Parsing and writing back changes nothing: no doubled blanks or stray separators.
  EXPECT_EQ(shell::write_policy(shell::parse_policy(c.content_security_policy)), c.content_security_policy);
  // A vector rather than a set, so the order of the directives is checked too.
  std::vector<std::string> names;
  for (const auto& [name, sources] : shell::parse_policy(c.content_security_policy)) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"default-src", "script-src", "style-src", "connect-src", "img-src",
                                             "font-src", "frame-src"}));
}

TEST(BuiltInConfigTest, UpdaterKeyIsAMinisignPublicKeyFile) {
  const auto c = build_config();
  const auto pubkey = c.facility_settings.at("updater").at("pubkey").get<std::string>();
  ASSERT_EQ(pubkey.size(), 152u);
  const std::string file = base64_decode(pubkey);
  const auto newline = file.find('\n');
  ASSERT_NE(newline, std::string::npos);
  const std::string comment = file.substr(0, newline);
  ASSERT_TRUE(comment.starts_with("untrusted comment: minisign public key ")) << comment;
  ASSERT_TRUE(file.ends_with("\n"));
  // The length leaves out the newline after the comment and the one at the end of the file.
  const std::string key = base64_decode(file.substr(newline + 1, file.size() - newline - 2));
  ASSERT_EQ(key.size(), 42u);  // "Ed", key id, Ed25519 key
  EXPECT_EQ(key.substr(0, 2), "Ed");
  // The comment names the key id as minisign prints it: little-endian, hex.
  char id[17];
  std::uint64_t v = 0;
  // Runs from byte 9 down to byte 2, so the last id byte ends up on top: 01 02 ... 08 reads as
  // 0807060504030201. The cast stops bytes from 0x80 up being sign-extended over the others.
  for (int i = 9; i >= 2; --i) v = (v << 8) | static_cast<unsigned char>(key[i]);
  std::snprintf(id, sizeof id, "%016llX", static_cast<unsigned long long>(v));
  EXPECT_EQ(comment.substr(comment.size() - 16), id);
}

TEST(BuiltInConfigTest, IconHasVisibleAndTransparentPixels) {
  const auto c = build_config();
  ASSERT_EQ(c.default_icon_size, 16);
  int opaque = 0, clear = 0;
  for (int i = 0; i < 16 * 16; ++i) {
    // Alpha is the fourth byte of each pixel, at index 3 for the first and 1023 for the last.
    // Partly transparent pixels count as neither.
    const unsigned char alpha = c.default_icon_rgba[i * 4 + 3];
    opaque += alpha == 0xff;
    clear += alpha == 0;
  }
  EXPECT_GT(opaque, 0);
  EXPECT_GT(clear, 0);
}

}  // namespace
}  // namespace orvalix::config
