#pragma once
// The page assets compiled into the program. The table itself is generated at
// build time (scripts/embed-assets.mjs); this header is its contract.
#include <cstdint>
#include <span>
#include <string_view>

namespace orvalix::shell {

struct EmbeddedAsset {
  std::string_view key;                 // "/index.html", "/assets/main-1a2b3c4d.js"; empty: free slot
  std::span<const unsigned char> brotli;  // the file, Brotli-compressed
};

struct PageHashes {
  std::string_view page;                      // "/index.html"
  std::span<const std::string_view> hashes;   // inline-script hashes of that page
};

struct EmbeddedAssetTable {
  std::span<const EmbeddedAsset> slots;  // open table without collisions: slot = hash % size
  std::uint64_t seed;
  std::span<const std::string_view> script_hashes;  // "'sha256-…'" per script file of the build
  std::span<const PageHashes> page_hashes;
};

// FNV-1a, 64 bit, the seed folded into the offset basis. The generator finds a
// seed for which every key lands in a slot of its own (a perfect hash).
constexpr std::uint64_t asset_key_hash(std::string_view key, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ull ^ seed;
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

const EmbeddedAssetTable& embedded_assets();

}  // namespace orvalix::shell
