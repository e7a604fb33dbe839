#include "shell/fs_scope.hpp"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "shell/private_files.hpp"

namespace orvalix::shell {

namespace fs_scope {

namespace {

namespace stdfs = std::filesystem;

bool is_below(const stdfs::path& root, const stdfs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *r != *p) return false;
  }
  return p != path.end();
}

bool is_archive_name(const stdfs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext == ".dovrell" || ext == ".zip";
}

}  // namespace

std::optional<stdfs::path> normalize(std::string_view input, const stdfs::path& base) {
  if (input.find('\0') != std::string_view::npos) return std::nullopt;
  stdfs::path p{std::string(input)};
  if (p.is_relative()) p = base / p;
  p = p.lexically_normal();
  // "/a/b/" → "/a/b"; the root stays "/".
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
  return p;
}

bool matches(const Entry& entry, const stdfs::path& path) {
  switch (entry.reach) {
    case Reach::self: return path == entry.root;
    case Reach::children: return path == entry.root || path.parent_path() == entry.root;
    case Reach::tree: return path == entry.root || is_below(entry.root, path);
    case Reach::archives:
      return path.parent_path() == entry.root && path != entry.root && is_archive_name(path);
  }
  return false;
}

std::vector<Entry> parse_granted(std::string_view text) {
  std::vector<Entry> out;
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object() || !json.contains("folders") || !json["folders"].is_array()) return out;
  for (const auto& item : json["folders"]) {
    if (!item.is_object() || !item.contains("path") || !item["path"].is_string()) continue;
    const auto path = item["path"].get<std::string>();
    const auto normal = normalize(path, "/");
    // Only absolute paths were ever written; anything else is not ours.
    if (!normal || !stdfs::path(path).is_absolute()) continue;
    const auto flag = item.find("recursive");
    const bool recursive = flag != item.end() && flag->is_boolean() && flag->get<bool>();
    Entry e{*normal, recursive ? Reach::tree : Reach::children};
    if (std::find(out.begin(), out.end(), e) == out.end()) out.push_back(std::move(e));
  }
  return out;
}

std::string format_granted(const std::vector<Entry>& folders) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : folders) {
    list.push_back({{"path", e.root.string()}, {"recursive", e.reach == Reach::tree}});
  }
  return nlohmann::json{{"folders", std::move(list)}}.dump(2) + "\n";
}

}  // namespace fs_scope

namespace {

constexpr std::string_view kLogTarget = "orvalix::fs::scope";

using fs_scope::Entry;
using fs_scope::Reach;

std::filesystem::path canonical_or_self(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : c.lexically_normal();
}

bool any_matches(const std::vector<Entry>& entries, const std::filesystem::path& p) {
  return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return fs_scope::matches(e, p); });
}

// The same entries with their roots' symbolic links followed.
std::vector<Entry> resolved(const std::vector<Entry>& entries) {
  std::vector<Entry> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back({canonical_or_self(e.root), e.reach});
  return out;
}

}  // namespace

ForbiddenPath::ForbiddenPath(std::string_view path) : std::runtime_error("forbidden path: " + std::string(path)) {}

FsScope::FsScope(Folders folders) : folders_(std::move(folders)) {
  const auto norm = [](const std::filesystem::path& p) { return p.lexically_normal(); };
  fixed_.push_back({norm(folders_.data), Reach::tree});
  if (!folders_.documents.empty()) {
    fixed_.push_back({norm(folders_.documents / "TamselBackups"), Reach::tree});
    fixed_.push_back({norm(folders_.documents), Reach::archives});
  }
  if (!folders_.downloads.empty()) fixed_.push_back({norm(folders_.downloads), Reach::archives});

  std::ifstream in(granted_file(), std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    granted_folders_ = fs_scope::parse_granted(text.str());
  }
}

std::filesystem::path FsScope::granted_file() const { return folders_.data / "fs-scope.json"; }

bool FsScope::admits_normal(const std::filesystem::path& normal) const {
  std::vector<Entry> entries = fixed_;
  {
    std::lock_guard lock(mutex_);
    entries.insert(entries.end(), granted_folders_.begin(), granted_folders_.end());
    entries.insert(entries.end(), granted_files_.begin(), granted_files_.end());
  }
  if (!any_matches(entries, normal)) return false;
  // A symbolic link inside an admitted folder must not lead out of the scope.
  const auto real = canonical_or_self(normal);
  return real == normal || any_matches(resolved(entries), real);
}

std::filesystem::path FsScope::check(std::string_view path) const {
  const auto normal = fs_scope::normalize(path, folders_.data);
  if (!normal || !admits_normal(*normal)) throw ForbiddenPath(path);
  return *normal;
}

bool FsScope::admits(std::string_view path) const {
  const auto normal = fs_scope::normalize(path, folders_.data);
  return normal && admits_normal(*normal);
}

void FsScope::allow(std::string_view path, bool recursive) {
  const auto normal = fs_scope::normalize(path, folders_.data);
  if (!normal) throw ForbiddenPath(path);
  std::error_code ec;
  const bool folder = std::filesystem::is_directory(*normal, ec);
  std::lock_guard lock(mutex_);
  if (!folder) {
    Entry e{*normal, Reach::self};
    if (std::find(granted_files_.begin(), granted_files_.end(), e) == granted_files_.end())
      granted_files_.push_back(std::move(e));
    return;
  }
  Entry e{*normal, recursive ? Reach::tree : Reach::children};
  if (std::find(granted_folders_.begin(), granted_folders_.end(), e) != granted_folders_.end()) return;
  granted_folders_.push_back(std::move(e));
  save_locked();
}

void FsScope::save_locked() const {
  // The pick holds for this process even when it cannot be remembered.
  try {
    create_private_directories(folders_.data);
    const auto file = granted_file();
    auto temp = file;
    temp += ".tmp";
    write_private_file(temp, fs_scope::format_granted(granted_folders_), WriteMode::replace);
    std::filesystem::rename(temp, file);
  } catch (const std::exception& e) {
    log::write(kLogTarget, log::Level::Warn, std::string("cannot remember the picked folders: ") + e.what());
  }
}

}  // namespace orvalix::shell
