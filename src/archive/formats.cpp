/*
 * Turns small pieces of archive text into values and back: digest lines, address texts, JSON
 * entries, archive ids and timestamps. The functions keep no state between calls. Input refused by
 * the code's own rules ends in fail_format and so carries ErrorKind::format, while the digest and
 * address parsers throw no such refusal and give an empty or plain result instead.
 */
#include "archive/formats.hpp"

#include <openssl/rand.h>

#include <ctime>

#include "base/json_depth.hpp"

namespace orvalix::archive {

namespace {
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}
}  // namespace

OrderedJson parse_entry_json(std::string_view text, std::string_view entry) {
  if (base::json_deeper_than(text))
    fail_format(std::string(entry) + " in archive is nested more than " + std::to_string(base::kMaxJsonDepth) +
                " levels deep");
  return OrderedJson::parse(text);
}

void fail_format(const std::string& text) { throw ArchiveError(ErrorKind::format, text); }
void fail_decompress(std::string_view cause) {
  fail_format("Failed to decompress archive: " + std::string(cause));
}

std::string digest_line(std::string_view hex, std::string_view path) {
  std::string line;
  // The 3 are the two spaces and the newline.
  line.reserve(hex.size() + path.size() + 3);
  line.append(hex).append("  ").append(path).append("\n");
  return line;
}

// Both views point into `text`, which must outlive them. The pair is {path, digest}, the reverse
// of their order in the line.
std::optional<std::pair<std::string_view, std::string_view>> parse_digest_line(std::string_view text) {
  const std::string_view line = trim(text);
  std::size_t gap = 0;
  while (gap < line.size() && !is_space(line[gap])) ++gap;
  std::size_t path_at = gap;
  while (path_at < line.size() && is_space(line[path_at])) ++path_at;
  // After the trim, gap is 0 only for a blank line, and path_at reaches the end when the line is a
  // single word.
  if (gap == 0 || path_at >= line.size()) return std::nullopt;
  return std::make_pair(line.substr(path_at), line.substr(0, gap));
}

std::map<std::string, std::string> parse_digest_list(std::string_view text) {
  std::map<std::string, std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t nl = text.find('\n', start);
    const auto line = parse_digest_line(text.substr(start, nl == text.npos ? text.npos : nl - start));
    // One past the size ends the loop. A text that ends in a newline gets one more turn with an
    // empty line, which parses to nothing.
    start = nl == text.npos ? text.size() + 1 : nl + 1;
    // emplace leaves a path already in the map alone, which is how the first digest wins.
    if (line) out.emplace(std::string(line->first), std::string(line->second));
  }
  return out;
}

OrderedJson parse_address(std::string_view text) {
  OrderedJson record = OrderedJson::object();
  const std::string_view t = trim(text);
  const std::size_t lt = t.rfind('<');
  // The last '<' counts, so an earlier one stays in the name. In `"Ann" <x>` lt is 6 and the size
  // 9, which leaves 9 - 6 - 2 = 1 character of address.
  if (!t.empty() && t.back() == '>' && lt != t.npos && lt > 0) {
    std::string_view name = trim(t.substr(0, lt));
    if (!name.empty()) {
      if (name.front() == '"' || name.front() == '\'') name.remove_prefix(1);
      // A lone quote is already gone here, and back() on an empty view is undefined.
      if (!name.empty() && (name.back() == '"' || name.back() == '\'')) name.remove_suffix(1);
      record["name"] = std::string(trim(name));
      record["address"] = std::string(trim(t.substr(lt + 1, t.size() - lt - 2)));
      return record;
    }
  }
  record["name"] = nullptr;
  record["address"] = std::string(t);
  return record;
}

bool version_supported(const nlohmann::json& manifest) {
  if (!manifest.is_object()) return false;
  const auto it = manifest.find("formatVersion");
  if (it == manifest.end() || !it->is_string()) return false;
  const std::string& v = it->get_ref<const std::string&>();
  // Without a dot, find gives npos and substr takes the whole version: "1" and "1.9" match, "10.0"
  // does not.
  return v.substr(0, v.find('.')) == kFormatVersion.substr(0, kFormatVersion.find('.'));
}

void check_manifest(const nlohmann::json& manifest) {
  if (version_supported(manifest)) return;
  std::string shown = "undefined";
  if (manifest.is_object() && manifest.contains("formatVersion")) {
    const auto& v = manifest["formatVersion"];
    shown = v.is_string() ? v.get<std::string>() : v.dump();
  }
  fail_format("Unsupported archive format version " + shown + ". Expected " + std::string(kFormatVersion));
}

std::string make_archive_id(std::int64_t unix_ms) {
  unsigned char raw[8];
  if (RAND_bytes(raw, sizeof raw) != 1) throw std::runtime_error("random source failed");
  std::uint64_t n = 0;
  for (unsigned char b : raw) n = (n << 8) | b;
  n %= 78364164096ULL;  // 36^7
  std::string tail;
  constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  // Digits come out lowest first, so each goes in front: 37 gives "1", then "11". The body runs
  // once even for 0, so the tail is never empty.
  do {
    tail.insert(tail.begin(), digits[n % 36]);
    n /= 36;
  } while (n > 0);
  return "dovrell_" + std::to_string(unix_ms) + "_" + tail;
}

std::string iso_utc_ms(std::int64_t unix_ms) {
  const std::time_t secs = std::time_t(unix_ms / 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, int(unix_ms % 1000));
  return buf;
}

std::string pretty(const OrderedJson& value) {
  // The strict handler throws on a string that is not valid UTF-8 instead of replacing bytes; the
  // `false` leaves non-ASCII characters unescaped.
  return value.dump(2, ' ', false, OrderedJson::error_handler_t::strict);
}

}  // namespace orvalix::archive
