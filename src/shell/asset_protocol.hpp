#pragma once
// The embedded-asset protocol: lookup with fall-backs, decompression, content
// type, and the security policy on HTML responses.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace orvalix::shell {

class AssetStore {
 public:
  explicit AssetStore(const EmbeddedAssetTable& table) : table_(table) {}

  // Decompressed bytes of the asset, or nothing when the key is absent or its
  // bytes do not decompress. Keys are normalised to a leading "/".
  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  // The global script hashes followed by the page's own inline-script hashes.
  std::vector<std::string> csp_hashes(std::string_view key) const;

 private:
  const EmbeddedAsset* find(std::string_view normalised_key) const;
  const EmbeddedAssetTable& table_;
};

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> csp;  // Content-Security-Policy header, HTML only
  std::string served_key;
};

// Path: the request address after the origin, without query and fragment.
// Absent keys: key + ".html", key + "/index.html", then "/index.html" — except
// that a path with a file extension or under "/assets/" answers 404, so a
// missing script is not answered with a page.
AssetResponse serve_asset(const AssetStore& store, std::string_view path, std::string_view policy,
                          const std::function<std::string()>& next_nonce);

// Percent-decoding of a path; invalid escapes are kept as they stand.
std::string percent_decode(std::string_view text);

}  // namespace orvalix::shell
