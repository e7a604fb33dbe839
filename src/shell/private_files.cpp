#include "shell/private_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace orvalix::shell {

namespace {

[[noreturn]] void throw_errno(std::string_view what, const std::filesystem::path& p) {
  throw std::filesystem::filesystem_error(std::string(what), p, std::error_code(errno, std::generic_category()));
}

}  // namespace

void create_private_directories(const std::filesystem::path& folder) {
  if (folder.empty()) return;
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return;
    errno = ENOTDIR;
    throw_errno("cannot create folder", folder);
  }
  const auto parent = folder.parent_path();
  if (!parent.empty() && parent != folder) create_private_directories(parent);
  // mkdir honours the umask, which only removes bits: 0700 stays at most 0700.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) throw_errno("cannot create folder", folder);
}

namespace {

void write_all(int fd, std::string_view data, const std::filesystem::path& file) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int saved = errno;
      ::close(fd);
      errno = saved;
      throw_errno("cannot write file", file);
    }
    done += static_cast<std::size_t>(n);
  }
}

// The whole content appears at once or not at all, and never over an existing
// file: written to a temporary name beside it, then linked into place (link
// fails when the name exists). Two windows creating a key file at the same
// moment thus end with exactly one key, never with an empty or mixed file.
void create_new_file(const std::filesystem::path& file, std::string_view data) {
  std::string temp = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw_errno("cannot write file", file);
  ::fchmod(fd, 0600);
  write_all(fd, data, file);
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    throw_errno("cannot write file", file);
  }
  const int linked = ::link(temp.c_str(), file.c_str());
  const int saved = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    errno = saved;
    throw_errno("cannot write file", file);
  }
}

}  // namespace

void write_private_file(const std::filesystem::path& file, std::string_view data, WriteMode mode) {
  if (mode == WriteMode::create_new) {
    create_new_file(file, data);
    return;
  }
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  flags |= mode == WriteMode::append ? O_APPEND : O_TRUNC;
  const int fd = ::open(file.c_str(), flags, 0600);
  if (fd < 0) throw_errno("cannot write file", file);
  write_all(fd, data, file);
  if (::close(fd) != 0) throw_errno("cannot write file", file);
}

namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Reads up to size bytes; 0 at the end; throws on error.
std::size_t read_some(int fd, char* buffer, std::size_t size, const std::filesystem::path& p) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) throw_errno("cannot read file", p);
  }
}

}  // namespace

void copy_private_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw_errno("cannot read file", from);
  struct stat st {};
  if (::fstat(in.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    throw_errno("cannot read file", from);
  }
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (out.get() < 0) throw_errno("cannot write file", to);
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const std::size_t n = read_some(in.get(), buffer.data(), buffer.size(), from);
    if (n == 0) break;
    std::size_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, n - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        throw_errno("cannot write file", to);
      }
      done += static_cast<std::size_t>(w);
    }
  }
}

std::string read_whole_file(const std::filesystem::path& file) {
  Fd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) throw_errno("cannot read file", file);
  struct stat st {};
  if (::fstat(in.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    throw_errno("cannot read file", file);
  }
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[1 << 16];
  for (;;) {
    const std::size_t n = read_some(in.get(), buffer, sizeof buffer, file);
    if (n == 0) break;
    data.append(buffer, n);
  }
  return data;
}

}  // namespace orvalix::shell
