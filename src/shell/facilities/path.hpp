#pragma once
// The path facility ("path:…"): the program's folders and the usual path
// operations, with POSIX rules (separator "/").
//
//   path:resolve_directory {directory, path?} → the folder, or path inside it
//     directory: "AppData" | "AppLocalData" | "AppConfig" (the data folder),
//     "AppLog" (its "logs"), "AppCache" ($XDG_CACHE_HOME/<identifier>),
//     "Document", "Download", "Home", "Temp"
//   path:join {paths}  path:normalize {path}  path:resolve {paths}
//   path:dirname {path}  path:basename {path, ext?}  path:extname {path}
//   path:is_absolute {path}
#include <string>
#include <string_view>
#include <vector>

#include "shell/facilities/environment.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

namespace path_ops {

// Lexical, like a shell's path module: "a//b/../c/" → "a/c/" keeps a
// trailing separator; "" → ".".
std::string normalize(std::string_view path);
// Joins the non-empty parts with "/" and normalises; no parts → ".".
std::string join(const std::vector<std::string>& parts);
// From right to left until the result is absolute, starting from `base`.
std::string resolve(const std::vector<std::string>& parts, std::string_view base);
std::string dirname(std::string_view path);
// The last part, without `ext` when it ends with it (and is not only it).
std::string basename(std::string_view path, std::string_view ext = {});
// From the last "." of the last part ("" for none, or for a leading dot only).
std::string extname(std::string_view path);
bool is_absolute(std::string_view path);

}  // namespace path_ops

void register_path_facility(FacilityRegistry& registry, const FacilityEnvironment& env);

}  // namespace orvalix::shell
