#pragma once
// Reads archives over a seekable view of the file: the file itself, or, for
// a container, its deciphered bytes once the tag has been checked over the
// whole ciphertext (ranges then decipher on their own). The reader walks the
// central directory itself and reads entries through their local headers;
// libzip opens only for a directory or an entry that walk does not take on,
// and gives the texts for what is wrong with those.
//
// Opening refuses what could hurt whoever unpacks the archive: names that
// are absolute, drive-prefixed, with an empty, "." or ".." segment, a
// backslash or a control character, names given twice, and symbolic links
// ("Unsafe entry path in archive: {name}"). An entry is read only when it
// is stored or deflated, not ZIP-encrypted, declares at most 1 GiB, and
// inflates to exactly its declared size and CRC-32; else "Failed to
// decompress archive: {cause}".
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/formats.hpp"

namespace orvalix::archive {

inline constexpr std::uint64_t kMaxEntrySize = 1ull << 30;
// The most a message (and so any of its parts) can be: the IMAP side takes
// no larger literal. Entries handed to the pages whole are held to it.
inline constexpr std::uint64_t kMaxMessageEntrySize = 64ull << 20;

struct Verification {
  bool valid = false;
  std::uint64_t checked = 0;
  std::vector<std::string> corrupted, missing;
};

class ArchiveReader {
 public:
  // Takes the descriptor (a regular file opened for reading). Throws
  // ArchiveError with the reader's texts.
  ArchiveReader(int fd, std::optional<std::string_view> passphrase);
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  bool encrypted() const;
  bool has(std::string_view name) const;
  // nullopt when there is no such entry. An entry that declares more than
  // `max_size` bytes is refused ("entry too large: {name}") before any of
  // it is inflated.
  std::optional<std::string> read(std::string_view name, std::uint64_t max_size = kMaxEntrySize) const;

  // An entry as it lies in the archive, for copying into another without
  // inflating and deflating it again: the stored bytes with the CRC-32 and
  // sizes they declare. The bytes are checked all the same (inflated once,
  // size and CRC-32 compared, as a whole read does) and their content's
  // SHA-256 taken on the way. nullopt when there is no such entry.
  struct Packed {
    std::string data;       // the deflated bytes, or the content of a stored entry
    bool deflated = true;
    std::uint32_t crc = 0;
    std::uint64_t size = 0;  // of the content
    std::string sha256;      // of the content, lower-case hexadecimal
  };
  std::optional<Packed> read_packed(std::string_view name) const;

  // manifest (checked), folders, index and digest list; objects keep the
  // key order they were written in.
  struct Contents {
    OrderedJson manifest, folders, messages;
    std::map<std::string, std::string> checksums;
    bool has_checksum_list = false;
  };
  Contents contents() const;
  // The same without the index and the digest list (`messages` and
  // `checksums` left empty; `has_checksum_list` set): what opening an
  // archive for the pages reads. They take both in pages.
  Contents summary() const;

  // Records [offset, offset + limit) of the index, or fewer: the page ends
  // early once its records' text passes `max_bytes` (it always holds one
  // record when one is left), and at the end of the index. `next` is where
  // the next page starts, nullopt once this page reaches the end. Pages read
  // in order read the index once, in bounded memory; an earlier offset reads
  // it again from its start. A missing index, or one that is not an array,
  // has no records; a malformed one fails when a page reaches the fault,
  // and so does one of more records than the bytes it takes in the archive
  // (kIndexBeyondArchive).
  struct IndexPage {
    OrderedJson records;
    std::optional<std::uint64_t> next;
  };
  static constexpr std::size_t kIndexPageBytes = 4u << 20;
  static constexpr std::string_view kIndexBeyondArchive =
      "The archive's index lists more messages than the archive could hold";
  IndexPage index_page(std::uint64_t offset, std::size_t limit, std::size_t max_bytes = kIndexPageBytes) const;

  // The lines of the digest list that name an entry, [offset, offset +
  // limit) of them, as {path, digest} in the list's order (a path listed
  // twice comes twice; the first counts, as in `contents`). Pages as above.
  struct DigestPage {
    std::vector<std::pair<std::string, std::string>> entries;
    std::optional<std::uint64_t> next;
  };
  DigestPage digest_page(std::uint64_t offset, std::size_t limit, std::size_t max_bytes = kIndexPageBytes) const;
  // Every listed entry against its digest (any letter case). Valid only with
  // a digest list that names the manifest, the index and every entry the
  // index names; one missing from it is listed under `missing`.
  Verification verify() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvalix::archive
