#include "shell/fs_scope.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/log.hpp"
#include "shell/private_files.hpp"
#include "shell/unique_fd.hpp"

namespace orvalix::shell {

namespace stdfs = std::filesystem;

namespace fs_scope {

namespace {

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

// A stored path exactly as a pick is stored: normalize's output for an
// absolute path, and not the root.
bool is_stored_form(const std::string& path) {
  if (path.empty() || path.front() != '/' || path == "/") return false;
  const auto normal = normalize(path, "/");
  return normal && normal->native() == path;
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
  if (!json.is_object() || json.size() != 1 || !json.contains("folders") || !json["folders"].is_array()) return out;
  for (const auto& item : json["folders"]) {
    if (!item.is_object() || item.size() != 2) continue;
    const auto path = item.find("path");
    const auto recursive = item.find("recursive");
    if (path == item.end() || !path->is_string() || recursive == item.end() || !recursive->is_boolean()) continue;
    const auto& text_path = path->get_ref<const std::string&>();
    if (!is_stored_form(text_path)) continue;
    Entry e{text_path, recursive->get<bool>() ? Reach::tree : Reach::children};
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
constexpr std::string_view kRecordName = "fs-scope.json";

using fs_scope::Entry;
using fs_scope::Reach;

stdfs::path canonical_or_self(const stdfs::path& p) {
  std::error_code ec;
  auto c = stdfs::weakly_canonical(p, ec);
  return ec ? p : c.lexically_normal();
}

bool any_matches(const std::vector<Entry>& entries, const stdfs::path& p) {
  return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) { return fs_scope::matches(e, p); });
}

// The same entries with their roots' symbolic links followed.
std::vector<Entry> resolved(const std::vector<Entry>& entries) {
  std::vector<Entry> out;
  out.reserve(entries.size());
  for (const auto& e : entries) out.push_back({canonical_or_self(e.root), e.reach});
  return out;
}

// `p` strictly holds `file` somewhere below it.
bool holds(const stdfs::path& p, const stdfs::path& file) {
  auto a = p.begin();
  auto b = file.begin();
  for (; a != p.end(); ++a, ++b) {
    if (b == file.end() || *a != *b) return false;
  }
  return b != file.end();
}

bool touches(const stdfs::path& p, const stdfs::path& file, FsScope::Use use) {
  if (p == file) return true;
  // The temporary file the record is written to before it takes its place.
  if (p.parent_path() == file.parent_path() &&
      p.filename().native().starts_with(temporary_prefix(file.filename().native()))) {
    return true;
  }
  // Moving a folder that holds the record would let a page put its own in
  // its place, or carry the record off to edit it.
  return use == FsScope::Use::move && holds(p, file);
}

// Whether a folder, as a dialog gave it, may go into the stored record: it
// still exists as a folder, and is not the whole file system under another
// name (a link to "/", "/proc/self/root").
bool rememberable(const Entry& e) {
  std::error_code ec;
  if (e.root == "/" || !stdfs::is_directory(e.root, ec)) return false;
  const auto real = stdfs::canonical(e.root, ec);
  return !ec && real != "/";
}

}  // namespace

bool fs_scope::is_record_name(std::string_view name) {
  return name == kRecordName || name.starts_with(temporary_prefix(std::string(kRecordName)));
}

ForbiddenPath::ForbiddenPath(std::string_view path) : std::runtime_error("forbidden path: " + std::string(path)) {}

FsScope::FsScope(Folders folders) : folders_(std::move(folders)) {
  const auto norm = [](const stdfs::path& p) { return p.lexically_normal(); };
  fixed_.push_back({norm(folders_.data), Reach::tree});
  if (!folders_.documents.empty()) {
    fixed_.push_back({norm(folders_.documents / "TamselBackups"), Reach::tree});
    fixed_.push_back({norm(folders_.documents), Reach::archives});
  }
  if (!folders_.downloads.empty()) fixed_.push_back({norm(folders_.downloads), Reach::archives});

  const auto record = granted_file();
  const auto former = norm(folders_.data / kRecordName);
  guarded_files_.push_back(record);
  if (former == record) {
    granted_folders_ = load(record);
    return;
  }
  guarded_files_.push_back(former);

  std::error_code ec;
  const bool has_former = stdfs::exists(stdfs::symlink_status(former, ec));
  const bool has_record = stdfs::exists(stdfs::symlink_status(record, ec));
  if (has_former && !has_record) {
    // Written by an earlier version (no page can write there now): move it.
    granted_folders_ = load(former);
    if (!save_locked()) return;  // kept where it is, for another try
  } else {
    granted_folders_ = load(record);
  }
  if (has_former) {
    stdfs::remove(former, ec);
    if (ec) log::write(kLogTarget, log::Level::Warn, "cannot remove the former record of picked folders: " + ec.message());
  }
}

stdfs::path FsScope::granted_file() const {
  return (folders_.state.empty() ? folders_.data : folders_.state).lexically_normal() / kRecordName;
}

std::vector<Entry> FsScope::load(const stdfs::path& record) const {
  std::string text;
  try {
    text = read_whole_file(record);
  } catch (const stdfs::filesystem_error& e) {
    if (e.code() != std::errc::no_such_file_or_directory) {
      log::write(kLogTarget, log::Level::Warn, std::string("cannot read the picked folders: ") + e.code().message());
    }
    return {};
  }
  auto entries = fs_scope::parse_granted(text);
  std::erase_if(entries, [](const Entry& e) { return !rememberable(e); });
  return entries;
}

std::vector<Entry> FsScope::entries() const {
  std::vector<Entry> all = fixed_;
  std::lock_guard lock(mutex_);
  all.insert(all.end(), granted_folders_.begin(), granted_folders_.end());
  all.insert(all.end(), granted_for_process_.begin(), granted_for_process_.end());
  return all;
}

bool FsScope::guarded(const stdfs::path& p, Use use) const {
  return std::any_of(guarded_files_.begin(), guarded_files_.end(), [&](const stdfs::path& file) {
    return touches(p, file, use) || touches(p, canonical_or_self(file.parent_path()) / file.filename(), use);
  });
}

bool FsScope::admits_name(const stdfs::path& normal, Use use) const {
  return any_matches(entries(), normal) && !guarded(normal, use);
}

bool FsScope::admits_real(const stdfs::path& real, Use use) const {
  return any_matches(resolved(entries()), real) && !guarded(real, use);
}

bool FsScope::on_the_way_to_own_folder(const stdfs::path& real) const {
  return std::any_of(fixed_.begin(), fixed_.end(), [&](const Entry& e) {
    return e.reach == Reach::tree && holds(real, canonical_or_self(e.root));
  });
}

Walked FsScope::open(std::string_view path, Use use) const {
  const auto normal = fs_scope::normalize(path, folders_.data);
  if (!normal || !admits_name(*normal, use)) throw ForbiddenPath(path);
  Walked walked = walk_path(*normal, use == Use::read ? FinalLink::follow : FinalLink::keep);
  // A path without links is its own real path, already checked by name.
  if (walked.real != *normal && !admits_real(walked.real, use)) throw ForbiddenPath(path);
  if (use == Use::write && (leads_out(walked, use) || linked_elsewhere(walked))) throw ForbiddenPath(path);
  return walked;
}

bool FsScope::linked_elsewhere(const Walked& walked) const {
  if (walked.rest.size() != 1) return false;
  struct stat st {};
  if (::fstatat(walked.folder.get(), walked.rest.front().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISREG(st.st_mode) || st.st_nlink <= 1) {
    return false;
  }
  // Nothing the program keeps in its own folders has a second name; one
  // planted there is the same file somewhere else (outside the scope, or the
  // record), which a write would change in place. A file the user picked is
  // theirs to have linked as they like.
  return any_matches(resolved(fixed_), walked.real);
}

bool FsScope::leads_out(const Walked& walked, Use use) const {
  if (walked.rest.size() != 1) return false;
  struct stat st {};
  if (::fstatat(walked.folder.get(), walked.rest.front().c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISLNK(st.st_mode)) {
    return false;
  }
  // The write will not go through the link (it fails on it); a link that
  // leads out of the scope is refused as what it is, a way out.
  return !admits_real(walk_path(walked.real, FinalLink::follow).real, use);
}

bool FsScope::admits(std::string_view path, Use use) const {
  try {
    open(path, use);
    return true;
  } catch (const ForbiddenPath&) {
    return false;
  } catch (const stdfs::filesystem_error&) {
    return false;
  }
}

void FsScope::allow(std::string_view path, bool recursive) {
  const auto normal = fs_scope::normalize(path, folders_.data);
  if (!normal) throw ForbiddenPath(path);
  std::error_code ec;
  const bool folder = stdfs::is_directory(*normal, ec);
  Entry e{*normal, !folder ? Reach::self : recursive ? Reach::tree : Reach::children};
  const bool remembered = folder && rememberable(e);
  std::lock_guard lock(mutex_);
  auto& list = remembered ? granted_folders_ : granted_for_process_;
  if (std::find(list.begin(), list.end(), e) != list.end()) return;
  list.push_back(std::move(e));
  if (remembered) save_locked();
}

bool FsScope::save_locked() const {
  // The pick holds for this process even when it cannot be remembered.
  try {
    const auto folder = granted_file().parent_path();
    create_private_directories(folder);
    UniqueFd fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) throw stdfs::filesystem_error("cannot open folder", folder, std::error_code(errno, std::generic_category()));
    replace_private_file_at(fd.get(), std::string(kRecordName), fs_scope::format_granted(granted_folders_));
    return true;
  } catch (const std::exception& e) {
    log::write(kLogTarget, log::Level::Warn, std::string("cannot remember the picked folders: ") + e.what());
    return false;
  }
}

}  // namespace orvalix::shell
