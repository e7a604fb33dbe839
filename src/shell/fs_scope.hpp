#pragma once
// Which paths the pages' file calls may touch. Always: the data folder
// ("$APPDATA") and everything below it; the default backup folder
// (<documents>/TamselBackups) and everything below it; archive files
// ("*.dovrell", "*.zip") directly in the documents and downloads folders,
// where incremental backups and downloaded archives go. Anything else only
// once the user has picked it in a dialog: a file by itself, a folder with its
// direct entries or, when asked, with everything below it. Picked folders are
// remembered across restarts; picked files for the life of the process.
//
// The record of picked folders decides what the pages may reach, so no page
// may reach it: it is kept outside the data folder (in the user's state
// folder), and the scope refuses it by name, and refuses renaming or removing
// the folders that hold it, whatever else the user has picked. Its former
// place in the data folder is refused by name too, so that a record found
// there can only have been written by an earlier version; it is moved once.
//
// A path is admitted by its name as the page gives it and again by its real
// path, walked on disk without trusting links (shell/path_walk.hpp); the
// facility then works relative to the folder that walk opened, so the check
// holds for what is actually touched.
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "shell/path_walk.hpp"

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

// The record of picked folders, read and written as JSON text:
//   {"folders": [{"path": "/home/u/Backups", "recursive": true}, ...]}
// Reading keeps only entries a pick in a dialog could have written: an object
// with exactly a text "path" and a boolean "recursive", the path absolute
// and already in the normal form a pick is stored in (no ".", "..", empty
// component or trailing separator), and not "/" (a pick of the whole file
// system holds for the process only). Whether the folder still exists is
// the scope's check on disk, not this one's. Repeated entries count once.
std::vector<Entry> parse_granted(std::string_view text);
std::string format_granted(const std::vector<Entry>& folders);

// The record's file name, or the name of a temporary file it is written to:
// names no other store in the data folder may take.
bool is_record_name(std::string_view name);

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
    // Where the record of picked folders is kept; empty: in the data folder
    // (then refused by name only).
    std::filesystem::path state;
  };

  // What a file call does with its path, which decides how it is checked.
  enum class Use {
    read,     // reads, listings, information: a link in the last place is followed, and what it leads to checked
    inspect,  // existence: the entry itself, link or not
    write,    // writes, creations, a copy's target: the entry itself, never written through a link; a link
              // there that leads out of the scope is refused, and so is a file with a second (hard) link
              // in the built-in folders
    move,     // renames (both ends) and removals: the entry itself; refused on folders holding the record
  };

  // Reads the record of folders granted before (moving it from the data
  // folder when an earlier version left it there); an unreadable record
  // grants nothing more.
  explicit FsScope(Folders folders);

  FsScope(const FsScope&) = delete;
  FsScope& operator=(const FsScope&) = delete;

  // Walks to the path (relative paths from the data folder) and returns
  // where it leads, once both its name and its real path are admitted for
  // `use`; else throws ForbiddenPath. Errors of the walk itself (a missing
  // permission, a file where a folder should be, a link loop) are
  // std::filesystem::filesystem_error.
  Walked open(std::string_view path, Use use) const;
  bool admits(std::string_view path, Use use = Use::read) const;
  // For a real path (as open gives it): whether the scope admits it, e.g.
  // for each folder that a recursive creation is about to make.
  bool admits_real(const std::filesystem::path& real, Use use) const;
  // A real path that strictly holds one of the program's own folders (the
  // data folder, the default backup folder): a recursive creation of that
  // folder may make it on its way, as a fresh home may have no documents
  // folder yet. Nothing else is admitted by it.
  bool on_the_way_to_own_folder(const std::filesystem::path& real) const;

  // A pick in a dialog: a folder (by what is on disk) with its direct entries
  // or, when recursive, everything below it, and remembered when a stored
  // record could hold it; anything else (a file, a save target not yet
  // written) by itself, for this process. Throws ForbiddenPath for a path
  // with a NUL.
  void allow(std::string_view path, bool recursive);

  const std::filesystem::path& data_folder() const { return folders_.data; }
  // Where granted folders are kept.
  std::filesystem::path granted_file() const;

 private:
  std::vector<fs_scope::Entry> entries() const;
  bool admits_name(const std::filesystem::path& normal, Use use) const;
  bool guarded(const std::filesystem::path& p, Use use) const;
  // The target is a link whose own target the scope does not admit.
  bool leads_out(const Walked& walked, Use use) const;
  // The target is a regular file with more than one name, in one of the
  // built-in folders.
  bool linked_elsewhere(const Walked& walked) const;
  std::vector<fs_scope::Entry> load(const std::filesystem::path& record) const;
  bool save_locked() const;

  const Folders folders_;
  std::vector<fs_scope::Entry> fixed_;
  // The record and its former place, by name: no use may touch them.
  std::vector<std::filesystem::path> guarded_files_;
  mutable std::mutex mutex_;
  std::vector<fs_scope::Entry> granted_folders_;  // persisted
  std::vector<fs_scope::Entry> granted_for_process_;  // picked files, and folders no record may hold
};

}  // namespace orvalix::shell
