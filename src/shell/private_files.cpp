/*
 * Reads, writes, copies and removes files relative to an open folder descriptor, creating new
 * files with mode 0600 and refusing to follow a link in the last place. New and replaced files are
 * written whole under a temporary name and then linked or renamed into position; truncating,
 * appending and copying work on the file in place. The overloads that take a path open its parent
 * folder and pass on to the descriptor versions. Failures are reported as filesystem_error
 * carrying the system's error code.
 */
#include "shell/private_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <vector>

#include "shell/unique_fd.hpp"

namespace orvalix::shell {

namespace {

namespace stdfs = std::filesystem;

[[noreturn]] void throw_code(std::string_view what, const stdfs::path& p, int code) {
  throw stdfs::filesystem_error(std::string(what), p, std::error_code(code, std::generic_category()));
}

// Reads errno, so it has to come straight after the failed call. Where a cleanup call comes
// between, the code is saved first and given to throw_code.
[[noreturn]] void throw_errno(std::string_view what, const stdfs::path& p) { throw_code(what, p, errno); }

void write_all(int fd, std::string_view data, const stdfs::path& file) {
  std::size_t done = 0;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted call is simply repeated.
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("cannot write file", file);
    }
    done += static_cast<std::size_t>(n);
  }
}

// Reads up to size bytes; 0 at the end; throws on error.
std::size_t read_some(int fd, char* buffer, std::size_t size, const stdfs::path& p) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_errno("cannot read file", p);
  }
}

UniqueFd open_folder(const stdfs::path& folder) {
  // A bare file name such as "a.txt" has an empty parent path, which stands for the current
  // folder.
  UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!fd) throw_errno("cannot open folder", folder);
  return fd;
}

// A new file beside `name` under a name nobody else holds, created 0600
// without following anything. Returns its name.
std::string create_temporary(int folder, std::string_view name, UniqueFd& out) {
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
  // O_EXCL makes openat fail when the name is taken, and only that failure earns another try with
  // fresh letters. For "settings" a name looks like ".settings.k3x0a9qz": the prefix and one
  // letter or digit for each of the 8 random bytes.
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[8];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      throw_errno("cannot write file", std::string(name));
    }
    std::string temp = temporary_prefix(name);
    for (unsigned char r : random) temp += kLetters[r % kLetters.size()];
    out = UniqueFd(::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out) {
      // The umask only removes bits; 0600 must not lose the owner's.
      ::fchmod(out.get(), 0600);
      return temp;
    }
    if (errno != EEXIST) throw_errno("cannot write file", std::string(name));
  }
  throw_code("cannot write file", std::string(name), EEXIST);
}

// Writes the whole content under a temporary name, synced and closed.
std::string write_temporary(int folder, const std::string& name, std::string_view data) {
  UniqueFd fd;
  const std::string temp = create_temporary(folder, name, fd);
  try {
    write_all(fd.get(), data, name);
    // The content is flushed before the caller gives it its real name, so the name is not put on
    // data that is still unwritten. close is checked as well, since some file systems report a
    // write error only there.
    if (::fsync(fd.get()) != 0 || fd.close_checked() != 0) throw_errno("cannot write file", name);
  } catch (...) {
    ::unlinkat(folder, temp.c_str(), 0);
    throw;
  }
  return temp;
}

// The whole content appears at once or not at all, and never over an existing
// file: written to a temporary name beside it, then linked into place (link
// fails when the name exists, a dangling link included). Two windows creating
// a key file at the same moment thus end with exactly one key, never with an
// empty or mixed file.
void create_new_file_at(int folder, const std::string& name, std::string_view data) {
  const std::string temp = write_temporary(folder, name, data);
  // Unlike a rename, a link does not replace an existing name. Once it succeeds the file has two
  // names, and removing the temporary one leaves the content under `name`.
  const int linked = ::linkat(folder, temp.c_str(), folder, name.c_str(), 0);
  // Saved at once, because the unlinkat that follows may overwrite errno.
  const int saved = errno;
  ::unlinkat(folder, temp.c_str(), 0);
  if (linked != 0) throw_code("cannot write file", name, saved);
}

UniqueFd open_for_reading(int folder, const std::string& name) {
  UniqueFd in(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!in) throw_errno("cannot read file", name);
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) throw_errno("cannot read file", name);
  // Opening a folder read-only succeeds, so it is turned away here instead of at the first read.
  if (S_ISDIR(st.st_mode)) throw_code("cannot read file", name, EISDIR);
  return in;
}

}  // namespace

std::string temporary_prefix(std::string_view name) { return "." + std::string(name) + "."; }

void create_private_directories(const stdfs::path& folder) {
  if (folder.empty()) return;
  struct stat st {};
  // stat follows links, so a link to a folder counts as an existing folder. Folders already there
  // keep their mode.
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    throw_code("cannot create folder", folder, ENOTDIR);
  }
  const auto parent = folder.parent_path();
  // Parents come first: with only /a present, /a/b/c makes b and then c. The root is its own
  // parent, and the comparison ends the recursion there.
  if (!parent.empty() && parent != folder) create_private_directories(parent);
  // mkdir honours the umask, which only removes bits: 0700 stays at most 0700.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw_errno("cannot create folder", folder);
}

void write_private_file_at(int folder, const std::string& name, std::string_view data, WriteMode mode) {
  if (mode == WriteMode::create_new) {
    create_new_file_at(folder, name, data);
    return;
  }
  // These modes write straight into the named file, so an error midway leaves what was written so
  // far. The 0600 below applies only when the call creates the file.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  flags |= mode == WriteMode::append ? O_APPEND : O_TRUNC;
  UniqueFd fd(::openat(folder, name.c_str(), flags, 0600));
  if (!fd) throw_errno("cannot write file", name);
  write_all(fd.get(), data, name);
  if (fd.close_checked() != 0) throw_errno("cannot write file", name);
}

void write_private_file(const stdfs::path& file, std::string_view data, WriteMode mode) {
  // The temporary descriptor lives until the end of the full expression, so it stays open for the
  // whole call.
  write_private_file_at(open_folder(file.parent_path()).get(), file.filename().string(), data, mode);
}

void replace_private_file_at(int folder, const std::string& name, std::string_view data) {
  const std::string temp = write_temporary(folder, name, data);
  // The rename swaps the name in one step: a reader opening it gets the old content or the
  // complete new one. If `name` is a link, the link itself is replaced and its target is left
  // alone.
  if (::renameat(folder, temp.c_str(), folder, name.c_str()) != 0) {
    const int saved = errno;
    ::unlinkat(folder, temp.c_str(), 0);
    throw_code("cannot write file", name, saved);
  }
}

void copy_private_file_at(int from_folder, const std::string& from, int to_folder, const std::string& to) {
  // The source is opened before the destination is truncated, so a missing or unreadable source
  // leaves the destination as it was.
  UniqueFd in = open_for_reading(from_folder, from);
  UniqueFd out(::openat(to_folder, to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) throw_errno("cannot write file", to);
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const std::size_t n = read_some(in.get(), buffer.data(), buffer.size(), from);
    if (n == 0) break;
    write_all(out.get(), std::string_view(buffer.data(), n), to);
  }
  if (out.close_checked() != 0) throw_errno("cannot write file", to);
}

std::string read_whole_file_at(int folder, const std::string& name) {
  UniqueFd in = open_for_reading(folder, name);
  struct stat st {};
  std::string data;
  // The size only saves reallocations. The loop reads to the end whatever it says, which covers a
  // file that grows meanwhile or reports a size of 0.
  if (::fstat(in.get(), &st) == 0 && st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const std::size_t n = read_some(in.get(), buffer, sizeof buffer, name);
    if (n == 0) break;
    data.append(buffer, n);
  }
  return data;
}

std::string read_whole_file(const stdfs::path& file) {
  return read_whole_file_at(open_folder(file.parent_path()).get(), file.filename().string());
}

// Depth first, since a folder can be removed only once it is empty. A link is unlinked itself and
// its target is not entered. The first error stops the work, and what was removed by then stays
// removed.
void remove_tree_at(int folder, const std::string& name) {
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) throw_errno("cannot remove", name);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(folder, name.c_str(), 0) != 0) throw_errno("cannot remove", name);
    return;
  }
  {
    UniqueFd dir(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir) throw_errno("cannot remove", name);
    // fdopendir takes over the descriptor it is given and closedir closes it, so the listing gets
    // a duplicate and `dir` remains ours as the base for removing the children.
    const int listing = ::dup(dir.get());
    if (listing < 0) throw_errno("cannot remove", name);
    std::unique_ptr<DIR, int (*)(DIR*)> entries(::fdopendir(listing), &::closedir);
    if (!entries) {
      const int saved = errno;
      ::close(listing);
      throw_code("cannot remove", name, saved);
    }
    // Names first, removals after: a folder changing under readdir may skip
    // or repeat entries.
    std::vector<std::string> children;
    // readdir returns null both at the end and on error; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    while (const dirent* entry = ::readdir(entries.get())) {
      const std::string_view child = entry->d_name;
      if (child != "." && child != "..") children.emplace_back(child);
    }
    if (errno != 0) throw_errno("cannot remove", name);
    for (const auto& child : children) remove_tree_at(dir.get(), child);
  }
  // The block above has ended, so the folder's own descriptors are closed before it is removed.
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) throw_errno("cannot remove", name);
}

}  // namespace orvalix::shell
