#pragma once
// Which paths the pages' file calls may touch. Always: the data folder
// ("$APPDATA") and everything below it; the default backup folder
// (<documents>/TamselBackups) and everything below it; archive files
// ("*.dovrell", "*.zip") directly in the documents and downloads folders,
// where incremental backups and downloaded archives go. Anything else only
// once the user has picked it in a dialog: a file by itself, a folder with its
// direct entries or, when asked, with everything below it. Picked folders are
// remembered across restarts (fs-scope.json in the data folder); picked files
// for the life of the process.
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::shell {

namespace fs_scope {

enum class Reach {
  self,      // the path itself
  children,  // the folder and its direct entries
  tree,      // the folder and everything below it
  archives,  // archive files directly in the folder (not the folder itself)
};

struct Entry {
  std::filesystem::path root;  // absolute and normal
  Reach reach = Reach::self;
  bool operator==(const Entry&) const = default;
};

// Absolute and lexically normal: relative input is taken from `base`, "."
// and ".." are resolved, a trailing separator dropped. nullopt for input
// holding a NUL.
std::optional<std::filesystem::path> normalize(std::string_view input, const std::filesystem::path& base);

// `path` is normal (as normalize gives it).
bool matches(const Entry& entry, const std::filesystem::path& path);

// The scope's file of picked folders, read and written as JSON text.
std::vector<Entry> parse_granted(std::string_view text);
std::string format_granted(const std::vector<Entry>& folders);

}  // namespace fs_scope

// "forbidden path: {path}", with the path as the caller wrote it.
struct ForbiddenPath : std::runtime_error {
  explicit ForbiddenPath(std::string_view path);
};

class FsScope {
 public:
  struct Folders {
    std::filesystem::path data;
    std::filesystem::path documents;  // empty when unknown
    std::filesystem::path downloads;  // empty when unknown
  };

  // Reads the folders granted before; an unreadable file grants nothing more.
  explicit FsScope(Folders folders);

  FsScope(const FsScope&) = delete;
  FsScope& operator=(const FsScope&) = delete;

  // The normal absolute path, when the scope admits it (also after following
  // symbolic links); else throws ForbiddenPath.
  std::filesystem::path check(std::string_view path) const;
  bool admits(std::string_view path) const;

  // A pick in a dialog: a folder (by what is on disk) with its direct entries
  // or, when recursive, everything below it, and remembered; anything else
  // (a file, a save target not yet written) by itself, for this process.
  // Throws ForbiddenPath for a path with a NUL.
  void allow(std::string_view path, bool recursive);

  const std::filesystem::path& data_folder() const { return folders_.data; }
  // Where granted folders are kept.
  std::filesystem::path granted_file() const;

 private:
  bool admits_normal(const std::filesystem::path& normal) const;
  void save_locked() const;

  const Folders folders_;
  std::vector<fs_scope::Entry> fixed_;
  mutable std::mutex mutex_;
  std::vector<fs_scope::Entry> granted_folders_;  // persisted
  std::vector<fs_scope::Entry> granted_files_;    // this process only
};

}  // namespace orvalix::shell
