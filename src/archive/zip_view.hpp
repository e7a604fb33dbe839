#pragma once
// The seekable view of an archive the reader reads, and the libzip source
// over it.
#include <array>
#include <cstdint>
#include <cstring>
#include <string>

#include "archive/codec.hpp"
#include "archive/container.hpp"
#include "archive/libzip.hpp"
#include "archive/zip_bytes.hpp"

namespace orvalix::archive {

// The view libzip reads: bytes [base, base + size) of the file, deciphered
// when there is a key.
//
// libzip reads a central directory that does not fit its first buffer one
// record at a time (46 bytes, then the name): small reads are served from a
// read-ahead window, so opening a 70,000-entry archive costs a few hundred
// reads, not 140,000.
struct View {
  int fd = -1;
  std::uint64_t base = 0, size = 0, pos = 0;
  const SecretKey* key = nullptr;
  std::array<unsigned char, 12> iv{};
  zip_error_t error{};
  std::string window;  // bytes [window_at, window_at + window.size()), deciphered
  std::uint64_t window_at = 0;

  static constexpr std::size_t kWindow = 256 * 1024;

  // Copies n bytes at `at` of the view (n within the view).
  bool copy(char* out, std::size_t n, std::uint64_t at) {
    if (at >= window_at && at + n <= window_at + window.size()) {
      std::memcpy(out, window.data() + (at - window_at), n);
      return true;
    }
    if (n >= kWindow / 4) return direct(out, n, at);
    const std::size_t len = std::size_t(std::min<std::uint64_t>(kWindow, size - at));
    window.resize(len);
    if (!direct(window.data(), len, at)) {
      window.clear();
      return false;
    }
    window_at = at;
    std::memcpy(out, window.data(), n);
    return true;
  }
  // The n bytes at `at` (n at most kWindow, within the view), in the
  // window: the directory's records are parsed where they lie. nullptr
  // when they cannot be read.
  const char* peek(std::uint64_t at, std::size_t n) {
    if (at >= window_at && at + n <= window_at + window.size()) return window.data() + (at - window_at);
    const std::size_t len = std::size_t(std::min<std::uint64_t>(kWindow, size - at));
    if (n > len) return nullptr;
    window.resize(len);
    if (!direct(window.data(), len, at)) {
      window.clear();
      return nullptr;
    }
    window_at = at;
    return window.data();
  }
  bool direct(char* out, std::size_t n, std::uint64_t at) const {
    if (!pread_all(fd, out, n, base + at)) return false;
    if (key != nullptr) ctr_transform(*key, iv, at, out, n);
    return true;
  }
};

// A libzip source reading `v` (which outlives it); nullptr with `error`
// set when libzip cannot make one.
zip_source_t* view_source(View& v, zip_error_t& error);

// n bytes at `at` of the view; empty when they are not all there.
std::string view_bytes(int fd, const View& v, std::uint64_t at, std::size_t n);

}  // namespace orvalix::archive
