#include "archive/entry_names.hpp"

#include <cstring>

#include "archive/codec.hpp"

namespace orvalix::archive {

namespace {
bool is_control(unsigned char c) { return c < 0x20 || c == 0x7f; }
bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

std::string sanitize_folder(std::string_view folder_path) {
  std::string out;
  out.reserve(folder_path.size());
  bool in_space = false;
  for (unsigned char c : folder_path) {
    if (is_space(c)) {
      if (!in_space) out += '_';
      in_space = true;
      continue;
    }
    in_space = false;
    out += (std::strchr("\\/:*?\"<>|", c) != nullptr && c != 0) || is_control(c) ? '_' : char(c);
  }
  return out;
}

std::string sanitize_id(std::string_view id) {
  std::string out(id);
  for (char& c : out) {
    if (c == '/' || c == '\\' || is_control(static_cast<unsigned char>(c))) c = '_';
  }
  return out;
}

std::string safe_segment(std::string segment) {
  if (segment.empty() || segment == "." || segment == "..") segment.insert(segment.begin(), '_');
  return segment;
}

std::optional<std::string> unsafe_name_reason(std::string_view name) {
  // Every entry of an archive passes here on open: build the text only to refuse.
  const auto text = [name] { return std::optional<std::string>(unsafe_entry_text(name)); };
  if (name.empty() || name.front() == '/') return text();
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return text();
  for (unsigned char c : name) {
    if (c == '\\' || is_control(c)) return text();
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = name.find('/', start);
    const std::string_view segment = name.substr(start, slash == std::string_view::npos ? name.npos : slash - start);
    if (segment.empty() || segment == "." || segment == "..") return text();
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return std::nullopt;
}

namespace {

// Eight bytes a step (a byte-wise hash showed in the opening time), mixed so
// that the top bits, which tables bucket by, depend on every byte.
std::uint64_t mix_word(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 31);
}
// The length is mixed in before any byte: folded straight into the first
// word, "b" and "a\0" shared a key.
std::uint64_t start_key(std::size_t size) { return (0x9e3779b97f4a7c15ull ^ size) * 0xbf58476d1ce4e5b9ull; }
std::uint64_t finish_key(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x94d049bb133111ebull;
  h ^= h >> 29;
  h *= 0xbf58476d1ce4e5b9ull;
  return h ^ (h >> 32);
}

constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7full;
constexpr std::uint64_t kEach = 0x0101010101010101ull;
// The high bit of each byte of w that is zero, exactly (no borrow between bytes).
constexpr std::uint64_t zero_bytes(std::uint64_t w) { return ~(((w & kLow7) + kLow7) | w | kLow7); }
// Bytes that are a control character (below 0x20, or DEL) or a backslash.
constexpr std::uint64_t refused_bytes(std::uint64_t w) {
  return zero_bytes(w & (0xe0 * kEach)) | zero_bytes(w ^ (0x7f * kEach)) | zero_bytes(w ^ ('\\' * kEach));
}

// Whether the segment that starts at `at` is empty, "." or "..".
bool dot_segment(std::string_view name, std::size_t at) {
  const std::size_t n = name.size();
  if (at == n || name[at] == '/') return true;
  if (name[at] != '.') return false;
  if (at + 1 == n || name[at + 1] == '/') return true;
  if (name[at + 1] != '.') return false;
  return at + 2 == n || name[at + 2] == '/';
}

}  // namespace

std::uint64_t name_key(std::string_view name) {
  std::uint64_t h = start_key(name.size());
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    h = mix_word(h, w);
  }
  std::uint64_t w = 0;
  std::memcpy(&w, name.data() + i, name.size() - i);
  return finish_key(h, w);
}

std::optional<std::uint64_t> safe_name_key(std::string_view name) {
  if (dot_segment(name, 0)) return std::nullopt;  // also empty, or absolute
  if (name.size() >= 2 && name[1] == ':' &&
      ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')))
    return std::nullopt;
  // Eight bytes at a time: refused bytes and slashes are found by bit
  // tricks, and only the few segments after a slash are looked at.
  const auto check = [&name](std::uint64_t w, std::size_t at, std::uint64_t valid) {
    if (refused_bytes(w) & valid) return false;
    for (std::uint64_t slashes = zero_bytes(w ^ ('/' * kEach)) & valid; slashes != 0; slashes &= slashes - 1) {
      if (dot_segment(name, at + std::size_t(__builtin_ctzll(slashes)) / 8 + 1)) return false;
    }
    return true;
  };
  std::uint64_t h = start_key(name.size());
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    if (!check(w, i, ~std::uint64_t(0))) return std::nullopt;
    h = mix_word(h, w);
  }
  std::uint64_t w = 0;
  const std::size_t tail = name.size() - i;
  std::memcpy(&w, name.data() + i, tail);
  if (tail > 0 && !check(w, i, (std::uint64_t(1) << (8 * tail)) - 1)) return std::nullopt;
  return finish_key(h, w);
}

std::string unsafe_entry_text(std::string_view name) { return "Unsafe entry path in archive: " + std::string(name); }

std::string NameRegistry::claim(std::string name) {
  const auto key = [](std::string_view n) {
    const Sha256 d = sha256(n);
    std::uint64_t k = 0;
    std::memcpy(&k, d.data(), sizeof k);
    return k;
  };
  if (taken_.insert(key(name)).second) return name;
  const std::size_t last_slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  const std::size_t split =
      dot != std::string::npos && (last_slash == std::string::npos || dot > last_slash + 1) ? dot : name.size();
  for (unsigned n = 2;; ++n) {
    std::string candidate = name.substr(0, split) + "~" + std::to_string(n) + name.substr(split);
    if (taken_.insert(key(candidate)).second) return candidate;
  }
}

}  // namespace orvalix::archive
