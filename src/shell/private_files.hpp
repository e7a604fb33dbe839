#pragma once
// Folders and files that the program makes for itself are private to the
// user: folders 0700, files 0600, whatever the umask.
//
// The "_at" forms work on one name in a folder held open (see
// shell/path_walk.hpp) and never follow a link in that last place: writing
// or copying onto a link fails with ELOOP (EEXIST for an exclusive create),
// reading one fails with ELOOP, so a link planted where a file is expected
// cannot send the bytes elsewhere. Errors are std::filesystem::filesystem_error
// with the errno of the failing call.
#include <filesystem>
#include <string>
#include <string_view>

namespace orvalix::shell {

// Creates the folder and its missing parents, each new one 0700. An existing
// folder is left as it is. Throws std::filesystem::filesystem_error.
void create_private_directories(const std::filesystem::path& folder);

// Writes the whole text to a file created 0600 (an existing file keeps its
// mode): replacing its content, appending, or only when the file does not
// exist yet (exclusive: an existing file is an error, EEXIST; the content
// appears whole or not at all).
enum class WriteMode { replace, append, create_new };
void write_private_file_at(int folder, const std::string& name, std::string_view data, WriteMode mode);
// The same by path; the folder part is taken as it is, links and all.
void write_private_file(const std::filesystem::path& file, std::string_view data, WriteMode mode);

// Puts the whole text in place at once, over what was there: written beside
// it under a temporary name (see temporary_prefix), synced, then renamed.
void replace_private_file_at(int folder, const std::string& name, std::string_view data);
// What the temporary names beside `name` begin with (".{name}.").
std::string temporary_prefix(std::string_view name);

// Copies the content of `from` into `to` (created 0600, or replaced in place).
void copy_private_file_at(int from_folder, const std::string& from, int to_folder, const std::string& to);

// The whole content of a file.
std::string read_whole_file_at(int folder, const std::string& name);
std::string read_whole_file(const std::filesystem::path& file);

// Removes the entry and, for a folder, everything below it, walking the
// folders by descriptor without following any link (a link is removed, not
// what it leads to).
void remove_tree_at(int folder, const std::string& name);

}  // namespace orvalix::shell
