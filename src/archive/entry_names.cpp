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
