#pragma once
// The file-system facility ("fs:…"): whole-file reads and writes, folders,
// existence, removal, listing, information, rename and copy, each on paths
// the scope (shell/fs_scope.hpp) admits. Relative paths are taken from the
// data folder. Bytes travel as standard base64 text.
//
//   fs:read_file {path} → base64            fs:read_text_file {path} → text
//   fs:write_file {path, data: base64, append?, createNew?}
//   fs:write_text_file {path, data, append?, createNew?}
//   fs:mkdir {path, recursive?}             fs:exists {path} → bool
//   fs:remove {path, recursive?}            fs:read_dir {path} → [{name, isDirectory, isFile, isSymlink}]
//   fs:stat {path} → {size, isFile, isDirectory, isSymlink, mtime (ms or null)}
//   fs:rename {oldPath, newPath}            fs:copy_file {fromPath, toPath}
//
// Folders it creates are 0700, files 0600. The work runs on one worker
// thread, in the order the calls arrive, never on the caller's thread.
//
// Every call works relative to the folder the scope's walk opened, never
// through a second lookup of the path. A link in the last place of a path is
// followed only to read (read_file, read_text_file, read_dir, stat, the
// source of copy_file), and then checked where it leads; writes, creations,
// removals and renames act on the entry itself. Nothing is written through a
// link: onto one that leads out of the scope a write is refused ("forbidden
// path: …"), onto one that stays inside it fails ("Too many levels of
// symbolic links").
#include "shell/facilities/environment.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

void register_fs_facility(FacilityRegistry& registry, const FacilityEnvironment& env);

}  // namespace orvalix::shell
