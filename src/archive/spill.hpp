#pragma once
// Scratch storage for what an archive being written must keep until it ends
// (central directory records, index records, the digest list, the deflated
// index). It is an unlinked file (nothing is left behind by a crash), and
// every byte in it is enciphered under a key made for this file alone and
// wiped with it, so no plaintext of an enciphered archive reaches the disk.
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/container.hpp"

namespace orvalix::archive {

class Spill {
 public:
  // In the folder (a descriptor, O_PATH is enough); throws
  // std::system_error.
  explicit Spill(int folder);
  ~Spill();
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;

  // Appends and returns where the bytes start.
  std::uint64_t append(std::string_view bytes);
  std::string read(std::uint64_t offset, std::size_t n) const;
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  SecretKey key_;
  std::array<unsigned char, 12> iv_{};
};

}  // namespace orvalix::archive
