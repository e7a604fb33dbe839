// Any bytes as an archive file: opening, listing, reading every named entry,
// reading the index and the digest list in pages and verifying may only fail
// with ArchiveError, or with the JSON library's
// error for a manifest, folder list or index that does not parse (passed on
// as it comes); never crash, hang or leak.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "archive/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("archive", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  // The reader owns the descriptor from here on, also when it refuses the file.
  try {
    orvalix::archive::ArchiveReader reader(fd, std::nullopt);
    for (const char* name : {"dovrell.json", "folders.json", "index.json", "checksums.sha256", "a.eml"}) {
      if (reader.has(name)) (void)reader.read(name);
    }
    (void)reader.contents();
    // Pages in order, then one from an earlier place (the cursors start over).
    for (std::optional<std::uint64_t> at = 0; at;) at = reader.index_page(*at, 3, 64).next;
    for (std::optional<std::uint64_t> at = 0; at;) at = reader.digest_page(*at, 3, 64).next;
    (void)reader.index_page(1, 2);
    (void)reader.digest_page(1, 2);
    (void)reader.verify();
  } catch (const orvalix::archive::ArchiveError&) {
  } catch (const nlohmann::json::exception&) {
  }
  return 0;
}
