/*
 * Enciphers bytes on their way into a scratch file and deciphers them on the way back, with the
 * file offset serving as the key stream position in both directions. append() writes at size_ and
 * hands back that offset, which the caller keeps and gives to read() with the length, as no
 * lengths are stored here.
 */
#include "archive/spill.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include <openssl/crypto.h>

namespace orvalix::archive {

namespace {
[[noreturn]] void throw_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }
}  // namespace

Spill::Spill(int folder) : key_(random_key()) {
  random_bytes(iv_.data(), iv_.size());
  fd_ = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd_ < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a random name, removed at once.
    unsigned char r[8];
    random_bytes(r, sizeof r);
    std::string name = ".orvalix-spill-";
    for (unsigned char b : r) name += "0123456789abcdef"[b & 15];
    fd_ = ::openat(folder, name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC | O_NOFOLLOW, 0600);
    // The open descriptor keeps the file alive after its name is gone, until the destructor closes
    // it.
    if (fd_ >= 0) ::unlinkat(folder, name.c_str(), 0);
  }
  if (fd_ < 0) throw_errno("scratch file");
}

Spill::~Spill() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t Spill::append(std::string_view bytes) {
  std::string buf(bytes);
  ctr_transform(key_, iv_, size_, buf.data(), buf.size());
  std::size_t done = 0;
  while (done < buf.size()) {
    const ssize_t n = ::pwrite(fd_, buf.data() + done, buf.size() - done, off_t(size_ + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw_errno("scratch file");
    }
    done += std::size_t(n);
  }
  // size_ moves only after the whole write, so a throw leaves it unchanged. From 100, ten bytes
  // return 100 and leave 110.
  const std::uint64_t at = size_;
  size_ += buf.size();
  return at;
}

std::string Spill::read(std::uint64_t offset, std::size_t n) const {
  std::string buf(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, buf.data() + done, n - done, off_t(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw_errno("scratch file");
    }
    // A range past the end of the file is an error, never a short result.
    if (got == 0) throw std::system_error(EIO, std::generic_category(), "scratch file");
    done += std::size_t(got);
  }
  ctr_transform(key_, iv_, offset, buf.data(), buf.size());
  return buf;
}

}  // namespace orvalix::archive
