/*
 * Answers the path commands by text work on POSIX paths, without looking at the disk, so symbolic
 * links are not followed and a result need not exist. The operations build on each other: join and
 * resolve assemble a string and hand it to normalize, and extname starts from basename. The folder
 * table is computed once, at registration, so later changes to HOME or TMPDIR do not show. Each
 * command body returns a Json value that answer wraps as a success, while an unknown folder name
 * leaves the body as an exception.
 */
#include "shell/facilities/path.hpp"

#include <cstdlib>
#include <map>
#include <stdexcept>

#include "shell/facilities/facility_args.hpp"

namespace orvalix::shell {

namespace path_ops {

namespace {

// Stops at one character, so "/" and "//" both end as "/" and not as an empty path.
std::string_view strip_trailing_slashes(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  return p;
}

}  // namespace

bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = is_absolute(path);
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // The bound includes path.size() because the last part has no slash after it: end then becomes
  // the size and start the size plus one, which ends the loop. "a/" yields "a" and then an empty
  // part, which is dropped.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const auto part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the part before it unless that is itself a kept "..". With nothing to
      // cancel, it stays in a relative path and vanishes at the root: "a/../../b" becomes "../b",
      // and "/../b" becomes "/b".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!absolute) {
        parts.push_back(part);
      }
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  // Reached when a relative path cancels out, as "a/.." does; with a trailing slash, "a/../" gives
  // "./".
  if (out.empty()) out = ".";
  if (trailing && out != "/") out += '/';
  return out;
}

// An absolute later part does not restart the path: "/a" and "/b" give "/a//b", which normalises
// to "/a/b".
std::string join(const std::vector<std::string>& parts) {
  std::string joined;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return joined.empty() ? "." : normalize(joined);
}

std::string resolve(const std::vector<std::string>& parts, std::string_view base) {
  std::string resolved;
  bool absolute = false;
  // With parts "a", "/b", "../c" the text grows from "../c" to "/b/../c" and the loop stops there,
  // so "a" and the base are not used and the result is "/c".
  for (auto it = parts.rbegin(); it != parts.rend() && !absolute; ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
    absolute = is_absolute(*it);
  }
  // The base counts only when no part is absolute, so the result is absolute only if the base is.
  // No parts at all give the base itself, normalised.
  if (!absolute) resolved = resolved.empty() ? std::string(base) : std::string(base) + "/" + resolved;
  return std::string(strip_trailing_slashes(normalize(resolved)));
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  const auto p = strip_trailing_slashes(path);
  const auto slash = p.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // Stripped again because separators may be doubled: "a//b" is cut to "a/" and then gives "a".
  return std::string(strip_trailing_slashes(p.substr(0, slash)));
}

std::string basename(std::string_view path, std::string_view ext) {
  auto p = strip_trailing_slashes(path);
  if (p == "/") return "";
  const auto slash = p.rfind('/');
  std::string name(slash == std::string_view::npos ? p : p.substr(slash + 1));
  if (!ext.empty() && name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  return name;
}

std::string extname(std::string_view path) {
  const auto name = basename(path);
  // The last dot of ".." is not at the start, so without this check the extension would be ".".
  if (name == "..") return "";
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return name.substr(dot);
}

}  // namespace path_ops

namespace {

std::string env_or(const char* name, std::string fallback) {
  const char* v = std::getenv(name);
  // Unset, empty and relative values all give the fallback, so a folder taken from the environment
  // does not depend on the current directory.
  return v != nullptr && *v == '/' ? std::string(v) : std::move(fallback);
}

std::string text(const std::filesystem::path& p) { return p.string(); }

std::vector<std::string> string_list(const Json& args, std::string_view command) {
  return required_arg<std::vector<std::string>>(args, command, "paths");
}

// The body finishes before reply is called, so a body that throws has not used the reply.
FacilityCommand answer(std::function<Json(const Json&)> body) {
  return [body = std::move(body)](const CallContext&, const Json& args, Reply reply) {
    reply(Outcome::success(body(args)));
  };
}

}  // namespace

void register_path_facility(FacilityRegistry& registry, const FacilityEnvironment& env) {
  const std::string identifier(env.config != nullptr ? env.config->identifier : config::kIdentifier);
  const std::string home = env_or("HOME", "/");
  const std::string data = text(env.data_folder);
  // What each name resolves to; empty when this system has no such folder.
  const std::map<std::string, std::string, std::less<>> folders = {
      {"AppData", data},
      {"AppLocalData", data},
      {"AppConfig", data},
      {"AppLog", text(env.data_folder / "logs")},
      {"AppCache", path_ops::join({env_or("XDG_CACHE_HOME", path_ops::join({home, ".cache"})), identifier})},
      {"Document", text(env.documents_folder)},
      {"Download", text(env.downloads_folder)},
      {"Home", home},
      {"Temp", env_or("TMPDIR", "/tmp")},
  };

  // The table is copied into the command, since the local map is gone once registration returns.
  registry.add("path", "resolve_directory", answer([folders](const Json& args) -> Json {
    constexpr std::string_view cmd = "path:resolve_directory";
    const auto name = required_arg<std::string>(args, cmd, "directory");
    const auto it = folders.find(name);
    if (it == folders.end()) throw std::runtime_error("unknown directory " + name);
    // A known name with no folder here gets its own message, apart from a name that is not in the
    // table.
    if (it->second.empty()) throw std::runtime_error("unknown path: no " + name + " folder on this system");
    const auto inside = optional_arg<std::string>(args, cmd, "path");
    if (!inside || inside->empty()) return it->second;
    return path_ops::join({it->second, *inside});
  }));
  registry.add("path", "join", answer([](const Json& args) -> Json {
    return path_ops::join(string_list(args, "path:join"));
  }));
  // Relative paths resolve against the data folder, not the working directory of the process.
  registry.add("path", "resolve", answer([data](const Json& args) -> Json {
    return path_ops::resolve(string_list(args, "path:resolve"), data);
  }));
  registry.add("path", "normalize", answer([](const Json& args) -> Json {
    return path_ops::normalize(required_arg<std::string>(args, "path:normalize", "path"));
  }));
  registry.add("path", "dirname", answer([](const Json& args) -> Json {
    return path_ops::dirname(required_arg<std::string>(args, "path:dirname", "path"));
  }));
  registry.add("path", "basename", answer([](const Json& args) -> Json {
    const auto ext = optional_arg<std::string>(args, "path:basename", "ext");
    return path_ops::basename(required_arg<std::string>(args, "path:basename", "path"), ext.value_or(""));
  }));
  registry.add("path", "extname", answer([](const Json& args) -> Json {
    return path_ops::extname(required_arg<std::string>(args, "path:extname", "path"));
  }));
  registry.add("path", "is_absolute", answer([](const Json& args) -> Json {
    return path_ops::is_absolute(required_arg<std::string>(args, "path:is_absolute", "path"));
  }));
}

}  // namespace orvalix::shell
