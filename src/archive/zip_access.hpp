#pragma once
// An opened archive's entries: found by name in our own table when our
// walk took the directory on, else through libzip, and read whole with the
// reader's refusals and checks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "archive/codec.hpp"
#include "archive/container.hpp"
#include "archive/zip_directory.hpp"

namespace orvalix::archive {

struct ZipAccess {
  int fd = -1;
  std::unique_ptr<SecretKey> key;
  View view;
  // Our own table when our scan took the directory on; libzip then opens
  // only if an entry turns out to need it.
  std::optional<NameTable> table;
  Directory directory;
  zip_t* zip = nullptr;
  std::unordered_map<std::string, zip_uint64_t> names;  // without a table

  ZipAccess() = default;
  ZipAccess(const ZipAccess&) = delete;
  ZipAccess& operator=(const ZipAccess&) = delete;
  ~ZipAccess();

  // Takes the directory on once `view` is set: our scan, or libzip.
  void open();
  void open_zip();
  zip_uint64_t zip_index(std::string_view name);
  std::optional<EntryRecord> find(std::string_view name);
  bool has(std::string_view name);
  // nullopt when there is no such entry. One that declares more than
  // `max_size` bytes is refused before it is read.
  std::optional<std::string> read(std::string_view name, std::uint64_t max_size);
  std::optional<std::string> read_direct(const EntryRecord& r, std::string_view name, std::uint64_t max_size);
  std::string read_zip(zip_uint64_t index, std::string_view name, std::uint64_t max_size);
};

}  // namespace orvalix::archive
