/*
 * Opens an archive from a file descriptor, plain or in an encrypted container, and serves its
 * entries whole, packed or in pages. The constructor checks the file and, for a container,
 * authenticates the whole ciphertext before it opens the ZIP view that later reads share. The page
 * methods are const yet move cursors kept in Impl without a lock, so page calls on one reader must
 * be made one at a time. Passphrase trouble is thrown as ErrorKind::passphrase, a file of the
 * wrong shape as ErrorKind::format.
 */
#include "archive/reader.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "archive/codec.hpp"
#include "archive/container.hpp"
#include "archive/digest_cursor.hpp"
#include "archive/entry_names.hpp"
#include "archive/index_cursor.hpp"
#include "archive/packed_entry.hpp"
#include "archive/verification.hpp"
#include "archive/zip_access.hpp"

namespace orvalix::archive {

struct ArchiveReader::Impl {
  ZipAccess zip;
  // The pages' cursors over the index and the digest list: reading pages in
  // order goes on where the last one stopped.
  std::unique_ptr<IndexCursor> cursor;
  std::unique_ptr<DigestCursor> digest_cursor;
  // The cursors read through `zip`, so they are let go before it is destroyed.
  ~Impl() {
    digest_cursor.reset();
    cursor.reset();
  }
};

ArchiveReader::ArchiveReader(int fd, std::optional<std::string_view> passphrase) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  ZipAccess& z = m.zip;
  z.fd = fd;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail_format("Not a valid .dovrell or ZIP file");
  const std::uint64_t file_size = std::uint64_t(st.st_size);
  char head[kHeaderSize] = {};
  // A file shorter than a header is read as far as it goes, and `start` covers just those bytes.
  const std::size_t head_len = std::size_t(std::min<std::uint64_t>(file_size, kHeaderSize));
  if (!pread_all(fd, head, head_len, 0)) fail_format("Not a valid .dovrell or ZIP file");
  const std::string_view start(head, head_len);
  z.view.fd = fd;
  if (starts_with_magic(start)) {
    if (!passphrase || passphrase->empty()) throw ArchiveError(ErrorKind::passphrase, std::string(kPassphraseNeeded));
    ContainerHeader h;
    if (!parse_header(start, h)) fail_format("Missing MAIL encryption header");
    z.key = std::make_unique<SecretKey>(derive_key(*passphrase, h.salt));
    GcmChecker check(*z.key, h.iv);
    std::string buf(1u << 20, '\0');
    // The tag can be judged only after the last byte, so the file is read through once, 1 MiB at a
    // time, before anything is deciphered.
    for (std::uint64_t at = kHeaderSize; at < file_size;) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(buf.size(), file_size - at));
      if (!pread_all(fd, buf.data(), n, at)) throw ArchiveError(ErrorKind::passphrase, std::string(kWrongPassphrase));
      check.update(std::string_view(buf.data(), n));
      at += n;
    }
    // A wrong passphrase derives a wrong key and fails the tag just as damaged data does; the two
    // cannot be told apart, hence the shared text.
    if (!check.finish(h.tag)) throw ArchiveError(ErrorKind::passphrase, std::string(kWrongPassphrase));
    z.view.base = kHeaderSize;
    z.view.size = file_size - kHeaderSize;
    // A borrowed pointer: z.key owns the key and must stay in place while the view is used.
    z.view.key = z.key.get();
    z.view.iv = h.iv;
    char first[4] = {};
    if (z.view.size < 4 || !pread_all(fd, first, 4, kHeaderSize)) fail_format("Not a valid .dovrell or ZIP file");
    // CTR deciphers a range without what lies around it, so four bytes are enough to see whether
    // the content starts like a ZIP.
    ctr_transform(*z.key, h.iv, 0, first, 4);
    if (first[0] != 'P' || first[1] != 'K') fail_format("Not a valid .dovrell or ZIP file");
  } else {
    if (head_len < 4 || head[0] != 'P' || head[1] != 'K') fail_format("Not a valid .dovrell or ZIP file");
    z.view.size = file_size;
  }
  // Comes last because it works on the view, whose size and, for a container, base, key and IV are
  // set above.
  z.open();
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::encrypted() const { return impl_->zip.key != nullptr; }

bool ArchiveReader::has(std::string_view name) const { return impl_->zip.has(name); }

std::optional<std::string> ArchiveReader::read(std::string_view name, std::uint64_t max_size) const {
  return impl_->zip.read(name, max_size);
}

std::optional<ArchiveReader::Packed> ArchiveReader::read_packed(std::string_view name) const {
  return archive::read_packed(impl_->zip, name);
}

namespace {
void read_checksums(const ArchiveReader& r, ArchiveReader::Contents& c) {
  if (const auto list = r.read("checksums.sha256")) c.checksums = parse_digest_list(*list);
}
}  // namespace

// An index that is valid JSON but no array leaves `messages` the empty array that summary() made.
ArchiveReader::Contents ArchiveReader::contents() const {
  Contents c = summary();
  read_checksums(*this, c);
  if (const auto index = read("index/messages.json")) {
    auto parsed = parse_entry_json(*index, "index/messages.json");
    if (parsed.is_array()) c.messages = std::move(parsed);
  }
  return c;
}

ArchiveReader::IndexPage ArchiveReader::index_page(std::uint64_t offset, std::size_t limit,
                                                   std::size_t max_bytes) const {
  Impl& m = *impl_;
  // A cursor only moves forward. One at or before `offset` is kept and read on from; one past it
  // is replaced by a new one at the start.
  if (!m.cursor || m.cursor->position() > offset) {
    m.cursor.reset();
    m.cursor = std::make_unique<IndexCursor>(m.zip);
  }
  IndexCursor& cursor = *m.cursor;
  IndexPage page{OrderedJson::array(), std::nullopt};
  try {
    // Records before `offset` are split off but not parsed. With an offset past the end the loop
    // stops there and the page comes out empty.
    while (cursor.position() < offset && cursor.next(nullptr)) {
    }
    std::size_t bytes = 0;
    std::string text;
    // The bytes are tested before a record is taken, so the last one may go over: with max_bytes
    // 100 and records of 60 bytes, a page holds two, 120 bytes.
    while (page.records.size() < limit && (page.records.empty() || bytes < max_bytes)) {
      text.clear();
      if (!cursor.next(&text)) break;
      // Millions of tiny records deflated into a few kilobytes would cost
      // the pages gigabytes: each record takes a byte of the archive at
      // least (a real one, with its unique id, takes tens).
      if (cursor.position() > cursor.stored_size()) fail_format(std::string(kIndexBeyondArchive));
      bytes += text.size();
      page.records.push_back(parse_entry_json(text, "index/messages.json"));
    }
  } catch (...) {
    m.cursor.reset();  // a later page starts over, and fails the same way
    throw;
  }
  // The cursor ends while taking the last record, so no empty page follows: five records with a
  // limit of 2 give `next` as 2, then 4, then nullopt.
  if (!cursor.ended()) page.next = cursor.position();
  return page;
}

ArchiveReader::Contents ArchiveReader::summary() const {
  Contents c;
  const auto manifest = read("dovrell.json");
  if (!manifest) fail_format("Missing dovrell.json manifest");
  c.manifest = parse_entry_json(*manifest, "dovrell.json");
  // Parsed a second time because the check takes the unordered JSON type. It must follow
  // parse_entry_json, which has refused text nested too deep.
  check_manifest(nlohmann::json::parse(*manifest));
  c.folders = OrderedJson::array();
  if (const auto folders = read("folders.json")) {
    const auto parsed = parse_entry_json(*folders, "folders.json");
    // Valid JSON of another shape leaves the folder list empty instead of failing.
    if (parsed.is_object() && parsed.contains("folders") && parsed["folders"].is_array()) c.folders = parsed["folders"];
  }
  c.messages = OrderedJson::array();
  c.has_checksum_list = has("checksums.sha256");
  return c;
}

ArchiveReader::DigestPage ArchiveReader::digest_page(std::uint64_t offset, std::size_t limit,
                                                     std::size_t max_bytes) const {
  Impl& m = *impl_;
  if (!m.digest_cursor || m.digest_cursor->position() > offset) {
    m.digest_cursor.reset();
    m.digest_cursor = std::make_unique<DigestCursor>(m.zip);
  }
  DigestCursor& cursor = *m.digest_cursor;
  DigestPage page;
  try {
    std::pair<std::string, std::string> entry;
    while (cursor.position() < offset && cursor.next(entry)) {
    }
    std::size_t bytes = 0;
    // cursor.next stands last in the condition: called before the limits are tested, it would take
    // an entry that a full page then loses.
    while (page.entries.size() < limit && (page.entries.empty() || bytes < max_bytes) && cursor.next(entry)) {
      bytes += entry.first.size() + entry.second.size();
      page.entries.push_back(std::move(entry));
    }
  } catch (...) {
    // A cursor that failed midway is dropped, so the next call starts from a new one instead of an
    // unknown position.
    m.digest_cursor.reset();
    throw;
  }
  if (!cursor.ended()) page.next = cursor.position();
  return page;
}

// The index is not loaded into `c`, so `messages` is empty here; verify_entries is handed the ZIP
// access along with the reader.
Verification ArchiveReader::verify() const {
  Contents c = summary();
  read_checksums(*this, c);
  return verify_entries(*this, c, impl_->zip);
}

}  // namespace orvalix::archive
