#pragma once
// The release document an update endpoint answers with, and the version
// order that decides whether it is an update. No I/O.
//
//   {"version": "1.2.3", "notes": "…", "pub_date": "2024-…",
//    "platforms": {"linux-x86_64": {"url": "…", "signature": "…"}}}
// or the same with "url" and "signature" at the top instead of "platforms".
#include <compare>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvalix::shell {

struct UpdateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A semantic version; "v1.2.3" is read as "1.2.3". Build metadata is kept
// for display and ignored in comparisons, as the versioning rules say.
struct SemVer {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;
  std::string build;

  static std::optional<SemVer> parse(std::string_view text);
  std::string text() const;
};

std::strong_ordering compare(const SemVer& a, const SemVer& b);

struct ReleaseManifest {
  SemVer version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::string url;
  std::string signature;  // base64 of the .minisig file
  nlohmann::json raw;
};

// Throws UpdateError when the document is not a release for `target`.
ReleaseManifest parse_release_manifest(const nlohmann::json& document, std::string_view target);

// "linux-x86_64" and friends.
std::string default_update_target(std::string_view os, std::string_view arch);

// Fills "{{current_version}}", "{{target}}" and "{{arch}}" in an endpoint.
std::string expand_endpoint(std::string_view endpoint, std::string_view current_version, std::string_view target,
                            std::string_view arch);

// The file name to keep a package under: the last segment of its URL's path
// when it is a plain name ([A-Za-z0-9._-], not "." or ".."), else one made
// from the version. Never a path.
std::string package_file_name(std::string_view url, const SemVer& version);

}  // namespace orvalix::shell
