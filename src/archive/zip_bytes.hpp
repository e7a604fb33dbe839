/*
 * Reads multi-byte fields out of a buffer and byte ranges out of a file; the field readers check
 * no bounds, so the caller must have done so.
 */
#pragma once
// Little-endian fields of ZIP records, and whole reads at an offset of a
// file.
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace orvalix::archive {

inline bool pread_all(int fd, char* out, std::size_t n, std::uint64_t at) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, off_t(at + done));
    if (got < 0 && errno == EINTR) continue;
    // End of file counts as failure too, and out may then be partly filled.
    if (got <= 0) return false;
    done += std::size_t(got);
  }
  return true;
}

inline std::uint32_t u32(std::string_view s, std::size_t at) {
  // Each byte goes through uint8_t first, or one of 0x80 and up could be sign-extended over the
  // others.
  return std::uint32_t(std::uint8_t(s[at])) | (std::uint32_t(std::uint8_t(s[at + 1])) << 8) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 16) | (std::uint32_t(std::uint8_t(s[at + 3])) << 24);
}
inline std::uint16_t u16(std::string_view s, std::size_t at) {
  return std::uint16_t(std::uint8_t(s[at]) | (std::uint8_t(s[at + 1]) << 8));
}
inline std::uint64_t u64(std::string_view s, std::size_t at) { return u32(s, at) | (std::uint64_t(u32(s, at + 4)) << 32); }

}  // namespace orvalix::archive
