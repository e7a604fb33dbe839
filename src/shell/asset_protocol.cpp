/*
 * Answers page requests from a table of brotli-compressed assets held in the program. serve_asset
 * decodes the path, settles which stored key answers it, decompresses that asset and, for HTML,
 * fills in nonces and builds the matching security policy. The requested path and the served key
 * can differ: the content type follows the path and the body, while the policy follows the served
 * key. Failures become plain-text responses with status 404 or 500.
 */
#include "shell/asset_protocol.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

#include "shell/csp.hpp"
#include "base/log.hpp"

namespace orvalix::shell {

namespace {

constexpr std::string_view kLogTarget = "orvalix::shell::asset_protocol";

// Stored and requested keys meet in this form: "index.html" becomes "/index.html" and
// "\assets\x.js" becomes "/assets/x.js". Empty input gives "/". Doubled slashes and ".." are left
// as they are.
std::string normalise_key(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 1);
  if (key.empty() || (key.front() != '/' && key.front() != '\\')) out += '/';
  for (char c : key) out += c == '\\' ? '/' : c;
  return out;
}

struct DecoderDeleter {
  void operator()(BrotliDecoderState* s) const { BrotliDecoderDestroyInstance(s); }
};

// The stored form carries no decompressed size, so the output grows as the
// decoder asks for room.
std::optional<std::string> brotli_decompress(std::span<const unsigned char> input) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) return std::nullopt;
  std::string out;
  // The lower bound keeps the size above zero for empty input; doubling zero would never make
  // room.
  out.resize(std::max<std::size_t>(input.size() * 4, 4096));
  std::size_t available_in = input.size();
  const std::uint8_t* next_in = input.data();
  std::size_t written = 0;
  for (;;) {
    std::size_t available_out = out.size() - written;
    // Recomputed on each pass, since the resize below may move the buffer.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + written);
    const auto result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out,
                                                      &next_out, nullptr);
    // The decoder has reduced available_out to the room left. A full 4096-byte buffer gives
    // written = 4096, and after doubling the next pass has 4096 bytes free.
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream mean the stored form is damaged.
        if (available_in != 0) return std::nullopt;
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:  // all input given: the stream is cut short
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return std::nullopt;
    }
  }
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view last_segment(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The part of the last path segment after its last "."; empty for "settings",
// ".hidden" and "name.".
std::string extension_of(std::string_view path) {
  const auto segment = last_segment(path);
  const auto dot = segment.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == segment.size()) return {};
  std::string ext(segment.substr(dot + 1));
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return ext;
}

bool has_png_signature(std::string_view body) {
  static constexpr std::string_view kSignature{"\x89PNG\r\n\x1a\n", 8};
  // substr shortens itself to a body of fewer than 8 bytes, which then compares unequal.
  return body.substr(0, kSignature.size()) == kSignature;
}

std::string content_type_for(std::string_view requested_path, std::string_view body) {
  // The bytes outrank the extension: an ".ico" path whose body is a PNG is sent as image/png.
  if (has_png_signature(body)) return "image/png";
  const std::string ext = extension_of(requested_path);
  if (ext == "html" || ext == "htm") return "text/html";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "css") return "text/css";
  if (ext == "json" || ext == "map") return "application/json";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "png") return "image/png";
  if (ext == "ico") return "image/x-icon";
  if (ext == "woff2") return "font/woff2";
  if (ext == "woff") return "font/woff";
  // The PDF preview's standard fonts.
  if (ext == "ttf") return "font/ttf";
  if (ext == "pfb") return "application/x-font-type1";
  if (ext == "wasm") return "application/wasm";
  if (ext == "txt") return "text/plain";
  // Route-like paths ("/settings") are answered with the main page.
  return "text/html";
}

AssetResponse plain_response(int status, std::string body) {
  AssetResponse r;
  r.status = status;
  r.content_type = "text/plain";
  r.body = std::move(body);
  return r;
}

// A request that looks like a file ("/assets/x.js", "/favicon.ico") wants that
// file: answering it with a page would hand HTML to a script or image loader.
bool names_a_file(std::string_view key) {
  return key.starts_with("/assets/") || !extension_of(key).empty();
}

// The key that answers a request for `key`: itself, or one of the page
// fall-backs for route-like paths. Empty when nothing answers.
std::string resolve_key(const AssetStore& store, const std::string& key) {
  if (store.contains(key)) return key;
  if (names_a_file(key)) return {};
  const std::string candidates[] = {key + ".html", key + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    log::record(kLogTarget, log::Level::Debug, [&] { return "asset " + key + " not found, trying " + candidate; });
    if (store.contains(candidate)) return candidate;
  }
  return {};
}

}  // namespace

const EmbeddedAsset* AssetStore::find(std::string_view normalised_key) const {
  // Also guards the modulo below against division by zero.
  if (table_.slots.empty()) return nullptr;
  const auto slot = asset_key_hash(normalised_key, table_.seed) % table_.slots.size();
  const EmbeddedAsset& asset = table_.slots[slot];
  // Only this one slot is probed, so the table must hold each key at its own hash modulo the slot
  // count. Other keys can land on the same slot, hence the full comparison; an empty key marks a
  // slot as unused.
  if (asset.key.empty() || asset.key != normalised_key) return nullptr;
  return &asset;
}

// The result does not tell an absent key from a damaged asset. serve_asset resolves the key first,
// so there nullopt means damage.
std::optional<std::string> AssetStore::get(std::string_view key) const {
  const EmbeddedAsset* asset = find(normalise_key(key));
  if (asset == nullptr) return std::nullopt;
  return brotli_decompress(asset->brotli);
}

bool AssetStore::contains(std::string_view key) const { return find(normalise_key(key)) != nullptr; }

std::vector<std::string> AssetStore::csp_hashes(std::string_view key) const {
  std::vector<std::string> hashes(table_.script_hashes.begin(), table_.script_hashes.end());
  const std::string normalised = normalise_key(key);
  for (const auto& page : table_.page_hashes) {
    // Pass the key that was served, not the one requested: for "/settings" answered by
    // "/index.html", only the latter finds that page's hashes.
    if (page.page == normalised) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

std::string percent_decode(std::string_view text) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%4" the index i + 2 is 3, equal to the size, so
    // the "%" is copied unchanged. Decoded output is not scanned again, so "%2541" ends as "%41".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex(text[i + 1]), lo = hex(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

AssetResponse serve_asset(const AssetStore& store, std::string_view path, std::string_view policy,
                          const std::function<std::string()>& next_nonce) {
  // Drops one trailing slash, before decoding, so a final "%2F" stays. "/" becomes empty and is
  // answered as "index.html".
  if (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::string decoded = percent_decode(path);
  const std::string key = normalise_key(decoded.empty() ? std::string_view("index.html") : decoded);

  const std::string served = resolve_key(store, key);
  if (served.empty()) return plain_response(404, "not found");
  auto body = store.get(served);
  if (!body) {
    log::write(kLogTarget, log::Level::Error, "embedded asset " + served + " does not decompress");
    return plain_response(500, "asset could not be decoded");
  }

  AssetResponse response;
  response.served_key = served;
  // Tested on the served key, so a route answered by a fall-back page gets its policy too.
  if (ends_with(served, ".html")) {
    const auto script_nonces = replace_nonces(*body, kScriptNoncePlaceholder, next_nonce);
    const auto style_nonces = replace_nonces(*body, kStyleNoncePlaceholder, next_nonce);
    response.csp = extend_policy(policy, store.csp_hashes(served), script_nonces, style_nonces);
  }
  // Must come before the body is moved out, because the signature check reads it.
  response.content_type = content_type_for(decoded, *body);
  response.body = std::move(*body);
  return response;
}

}  // namespace orvalix::shell
