#pragma once
// Entry names: how the writer makes them from outside text (folder paths and
// message ids), and what the reader accepts. A name is a relative path of
// "/"-separated segments; nothing in it may climb out of the folder an
// archive is unpacked into, or name the same entry twice.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orvalix::archive {

// A folder path as one segment: "\", "/", ":", "*", "?", '"', "<", ">", "|"
// become "_", then each run of white space a single "_"; any other control
// character becomes "_" too.
std::string sanitize_folder(std::string_view folder_path);

// A message id as the base of a file name: "/", "\" and control characters
// become "_"; nothing else changes.
std::string sanitize_id(std::string_view id);

// A segment that would be empty, "." or ".." gets a leading "_".
std::string safe_segment(std::string segment);

// The text of the reader's refusal, or nullopt for a name it accepts: not
// absolute, no drive prefix ("C:"), no empty, "." or ".." segment, no
// backslash, no control character.
std::optional<std::string> unsafe_name_reason(std::string_view name);
// "Unsafe entry path in archive: {name}"
std::string unsafe_entry_text(std::string_view name);

// The 64-bit key a name table looks names up by, for a name the reader
// accepts; nullopt exactly when `unsafe_name_reason` refuses the name. One
// pass over the bytes both checks and hashes: opening runs it on every name
// of the central directory. The key is the same for the same bytes in every
// run (tables are built and searched with it; it is stored nowhere).
std::optional<std::uint64_t> safe_name_key(std::string_view name);
// The same key for any name, safe or not.
std::uint64_t name_key(std::string_view name);

// The names given out so far in one archive. A name that is taken gets "~2",
// "~3", ... before its extension (the part from the last "." of its last
// segment), so two messages with the same folder and id keep both entries.
// Kept as 64-bit digests of the names: the set stays small for archives of
// any size, and a collision only costs one needless suffix.
class NameRegistry {
 public:
  std::string claim(std::string name);

 private:
  std::unordered_set<std::uint64_t> taken_;
};

}  // namespace orvalix::archive
