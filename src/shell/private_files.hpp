#pragma once
// Folders and files that the program makes for itself are private to the
// user: folders 0700, files 0600, whatever the umask.
#include <filesystem>
#include <string_view>

namespace orvalix::shell {

// Creates the folder and its missing parents, each new one 0700. An existing
// folder is left as it is. Throws std::filesystem::filesystem_error.
void create_private_directories(const std::filesystem::path& folder);

// Writes the whole text to a file created 0600 (an existing file keeps its
// mode): replacing its content, appending, or only when the file does not
// exist yet (exclusive: an existing file is an error, EEXIST).
enum class WriteMode { replace, append, create_new };
void write_private_file(const std::filesystem::path& file, std::string_view data, WriteMode mode);

// Copies the content of `from` into `to` (created 0600, or replaced in place).
void copy_private_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole content of a file. Throws std::filesystem::filesystem_error.
std::string read_whole_file(const std::filesystem::path& file);

}  // namespace orvalix::shell
