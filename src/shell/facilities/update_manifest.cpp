/*
 * Turns an update endpoint's JSON into a checked ReleaseManifest and supplies the version parsing
 * and ordering that tell whether it is newer. The small text helpers feed SemVer::parse, which
 * parse_release_manifest uses to refuse a malformed version before it looks for the package's
 * address and signature. A version that does not parse is nullopt, while a bad document throws
 * UpdateError. The last functions build the texts around a release: the target name, the endpoint
 * address and a file name for the package.
 */
#include "shell/facilities/update_manifest.hpp"

#include <charconv>

namespace orvalix::shell {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// A numeric part: digits without a leading zero (except "0" itself).
std::optional<unsigned long long> number(std::string_view s) {
  // Refusing leading zeros gives each number one spelling, which compare() relies on when it
  // orders digits by length. A value past the range of unsigned long long makes from_chars report
  // an error and is refused too, not wrapped.
  if (!all_digits(s) || (s.size() > 1 && s.front() == '0')) return std::nullopt;
  unsigned long long value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return value;
}

// Empty parts are kept, so "1..3" gives "1", "" and "3", and an empty text gives one empty part;
// callers refuse these when they check each part. The views point into the caller's text and must
// not outlive it.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    auto at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// A JSON null counts as absent; a value of another type throws instead of being dropped.
std::optional<std::string> optional_text(const nlohmann::json& doc, const char* key) {
  auto it = doc.find(key);
  if (it == doc.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw UpdateError(std::string("the release's `") + key + "` is not a text");
  return it->get<std::string>();
}

std::string required_text(const nlohmann::json& doc, const char* key, std::string_view where) {
  auto value = optional_text(doc, key);
  if (!value || value->empty()) throw UpdateError("the release has no `" + std::string(key) + "` " + std::string(where));
  return *value;
}

// The search resumes after the inserted text, so a replacement that contains the placeholder
// cannot loop forever.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  SemVer v;
  // The build part is cut off first because it may itself hold a '-': "1.2.3+a-b" has build "a-b"
  // and no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    for (auto part : split(v.build, '.'))
      if (!identifier_chars(part)) return std::nullopt;
    text = text.substr(0, plus);
  }
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      // An all-digit identifier must also be a valid number, so "rc.01" is refused; the build part
      // above has no such rule and accepts "01".
      if (!identifier_chars(part) || (all_digits(part) && !number(part))) return std::nullopt;
      v.prerelease.emplace_back(part);
    }
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::string SemVer::text() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  for (std::size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

// Orders 1.0.0-rc.2 before 1.0.0-rc.10 before 1.0.0. Versions that differ only in build compare
// equal.
std::strong_ordering compare(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release comes before its release.
  if (a.prerelease.empty() != b.prerelease.empty())
    return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
    const auto& x = a.prerelease[i];
    const auto& y = b.prerelease[i];
    const bool xn = all_digits(x), yn = all_digits(y);
    if (xn && yn) {
      // Numeric identifiers compare as numbers; no leading zeros, so by length first.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (xn != yn) {
      // At the same position a numeric identifier sorts below one with letters, so 1.0.0-1 comes
      // before 1.0.0-alpha.
      return xn ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  // All shared identifiers are equal here, so the longer list is the later version: alpha comes
  // before alpha.1.
  return a.prerelease.size() <=> b.prerelease.size();
}

ReleaseManifest parse_release_manifest(const nlohmann::json& document, std::string_view target) {
  if (!document.is_object()) throw UpdateError("the update response is not a JSON object");
  ReleaseManifest m;
  const std::string version_text = required_text(document, "version", "version");
  auto version = SemVer::parse(version_text);
  if (!version) throw UpdateError("the release's version `" + version_text + "` is not a semantic version");
  m.version = *version;
  m.notes = optional_text(document, "notes");
  m.pub_date = optional_text(document, "pub_date");

  auto platforms = document.find("platforms");
  if (platforms != document.end() && !platforms->is_null()) {
    if (!platforms->is_object()) throw UpdateError("the release's `platforms` is not an object");
    auto entry = platforms->find(std::string(target));
    // Once `platforms` is present, a missing target is an error; a top-level url is not used as a
    // fallback.
    if (entry == platforms->end() || !entry->is_object())
      throw UpdateError("the platform `" + std::string(target) + "` was not found in the release's `platforms`");
    m.url = required_text(*entry, "url", "for this platform");
    m.signature = required_text(*entry, "signature", "for this platform");
  } else {
    m.url = required_text(document, "url", "for the package");
    m.signature = required_text(document, "signature", "for the package");
  }
  // The whole document is kept so that fields not read here can still reach the page.
  m.raw = document;
  return m;
}

std::string default_update_target(std::string_view os, std::string_view arch) {
  return std::string(os) + "-" + std::string(arch);
}

std::string expand_endpoint(std::string_view endpoint, std::string_view current_version, std::string_view target,
                            std::string_view arch) {
  std::string out(endpoint);
  // The passes run in this order over the growing text, so a placeholder inside an inserted
  // version or target is filled by a later pass.
  replace_all(out, "{{current_version}}", current_version);
  replace_all(out, "{{target}}", target);
  replace_all(out, "{{arch}}", arch);
  return out;
}

std::string package_file_name(std::string_view url, const SemVer& version) {
  std::string_view path = url;
  if (auto scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    auto slash = path.find('/');
    // An address with nothing after its host has no path; leaving it empty keeps the host from
    // being taken for a file name.
    path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
  }
  // Query and fragment go before the last '/' is sought, since they may contain slashes:
  // "/d/pkg.bin?from=/x" gives "pkg.bin".
  path = path.substr(0, path.find_first_of("?#"));
  std::string_view name = path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1);
  bool plain = !name.empty() && name != "." && name != ".." && name.size() <= 200;
  for (char c : name)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
          c == '-'))
      plain = false;
  // Names with a leading dot are refused as well, so the package is not a hidden file. The
  // fallback for version 1.2.3 is "orvalix-1.2.3.update".
  if (plain && name.front() != '.') return std::string(name);
  return "orvalix-" + version.text() + ".update";
}

}  // namespace orvalix::shell
