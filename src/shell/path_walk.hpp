#pragma once
// What a path names on disk, found without trusting its symbolic links: the
// path is walked one component at a time from "/", each folder opened
// relative to the one before it with O_NOFOLLOW, and every link met on the
// way read and walked in its turn. The caller then works relative to the
// folder it gets back (openat, mkdirat, renameat, unlinkat with their
// no-follow flags), so what it touches is the entry whose real path it was
// given, not whatever a fresh lookup of the path would find a moment later:
// a folder swapped for a link after the walk has passed it is not followed.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/unique_fd.hpp"

namespace orvalix::shell {

enum class FinalLink {
  follow,  // a link in the last place is walked too: the target is what it leads to
  keep,    // the last component is the target itself, link or not
};

struct Walked {
  // The deepest folder on the way that exists, opened O_PATH.
  UniqueFd folder;
  // The target's names below `folder`: one name (the target, which may or
  // may not exist), several (the first of them is missing, so the target
  // cannot be reached), or none (the target is `folder` itself).
  std::vector<std::string> rest;
  // The target's real path: the real path of `folder` joined with `rest`.
  std::filesystem::path real;

  // The target's name in `folder`, "." for the folder itself. Throws
  // std::filesystem::filesystem_error (ENOENT, naming `shown`) when a folder
  // on the way is missing.
  std::string name(const std::filesystem::path& shown) const;
};

// `normal` is absolute and lexically normal (no ".", "..", empty or trailing
// components). Throws std::filesystem::filesystem_error naming `normal`:
// ENOTDIR when something on the way is not a folder, ELOOP after 40 links,
// ENOENT when a link's target climbs ("..") out of a folder that does not
// exist, and the system calls' own errors (EACCES, ...).
Walked walk_path(const std::filesystem::path& normal, FinalLink final_link);

}  // namespace orvalix::shell
