#pragma once
#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>

#include "archive/zip_access.hpp"

namespace orvalix::archive {

// An entry read from its start to its end a piece at a time, in bounded
// memory, with the refusals and checks of a whole read: the declared size
// and the CRC-32 are checked as it ends. Read through its local header
// like read_direct; when the layout turns out to be off there, libzip reads
// it again from the start, and the bytes already handed out are skipped.
class EntryStream {
 public:
  // nullptr from `open` when there is no such entry.
  static std::unique_ptr<EntryStream> open(ZipAccess& m, std::string name);
  EntryStream(ZipAccess& m, std::string name) : m_(m), name_(std::move(name)) {}
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;
  ~EntryStream() { close_zip(); }

  // Up to n bytes (n > 0); 0 only at the end, once the checks have passed.
  std::size_t read(char* out, std::size_t n);
  // The bytes the entry takes in the archive, as its directory says.
  std::uint64_t stored_size() const { return stored_; }

 private:
  static constexpr std::size_t kRestart = std::size_t(-1);

  void start_direct();

  // kRestart when the layout is off: libzip reads the entry then.
  std::size_t read_direct(char* out, std::size_t n);

  void start_zip();

  std::size_t read_zip(char* out, std::size_t n);

  void finish();
  void close_zip();

  ZipAccess& m_;
  std::string name_;
  EntryRecord record_;
  bool direct_ = false, inflating_ = false, stream_end_ = false, done_ = false, check_crc_ = false;
  std::uint64_t data_at_ = 0, fed_ = 0, produced_ = 0, delivered_ = 0, size_ = 0, stored_ = 0;
  std::uint32_t crc_ = 0;
  z_stream z_{};
  std::string in_;
  zip_file_t* file_ = nullptr;
};

}  // namespace orvalix::archive
