#include "archive/reader.hpp"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "archive/codec.hpp"
#include "archive/container.hpp"
#include "archive/entry_names.hpp"
#include "archive/libzip.hpp"

namespace orvalix::archive {

namespace {

bool pread_all(int fd, char* out, std::size_t n, std::uint64_t at) {
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd, out + done, n - done, off_t(at + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += std::size_t(got);
  }
  return true;
}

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

zip_int64_t view_callback(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* v = static_cast<View*>(state);
  switch (cmd) {
    case ZIP_SOURCE_OPEN:
      v->pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const std::uint64_t n = std::min<std::uint64_t>(len, v->size - std::min(v->pos, v->size));
      if (n > 0) {
        if (!v->copy(static_cast<char*>(data), std::size_t(n), v->pos)) {
          libzip().zip_error_set(&v->error, ZIP_ER_READ, errno == 0 ? EIO : errno);
          return -1;
        }
      }
      v->pos += n;
      return zip_int64_t(n);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      libzip().zip_stat_init(st);
      st->valid = ZIP_STAT_SIZE;
      st->size = v->size;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return libzip().zip_error_to_data(&v->error, data, len);
    case ZIP_SOURCE_FREE:
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t to = libzip().zip_source_seek_compute_offset(v->pos, v->size, data, len, &v->error);
      if (to < 0) return -1;
      v->pos = std::uint64_t(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return zip_int64_t(v->pos);
    case ZIP_SOURCE_SUPPORTS:
      return libzip().zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL,
                                            ZIP_SOURCE_SUPPORTS, -1);
    default:
      libzip().zip_error_set(&v->error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

std::string view_bytes(int fd, const View& v, std::uint64_t at, std::size_t n) {
  if (at > v.size || n > v.size - at) return {};
  std::string out(n, '\0');
  if (!pread_all(fd, out.data(), n, v.base + at)) return {};
  if (v.key != nullptr) ctr_transform(*v.key, v.iv, at, out.data(), n);
  return out;
}

std::uint32_t u32(std::string_view s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) | (std::uint32_t(std::uint8_t(s[at + 1])) << 8) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 16) | (std::uint32_t(std::uint8_t(s[at + 3])) << 24);
}
std::uint16_t u16(std::string_view s, std::size_t at) {
  return std::uint16_t(std::uint8_t(s[at]) | (std::uint8_t(s[at + 1]) << 8));
}

// libzip refuses a name given twice without saying which: find it in the
// (classic) central directory, to name it in the refusal.
std::optional<std::string> first_repeated_name(int fd, const View& v) {
  const std::size_t tail_len = std::size_t(std::min<std::uint64_t>(v.size, 65557));
  const std::string tail = view_bytes(fd, v, v.size - tail_len, tail_len);
  const std::size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return std::nullopt;
  const std::uint32_t cd_size = u32(tail, eocd + 12), cd_at = u32(tail, eocd + 16);
  const std::string cd = view_bytes(fd, v, cd_at, cd_size);
  std::set<std::string> seen;
  for (std::size_t p = 0; p + 46 <= cd.size() && u32(cd, p) == 0x02014b50;) {
    const std::size_t name_len = u16(cd, p + 28), extra = u16(cd, p + 30), comment = u16(cd, p + 32);
    if (p + 46 + name_len > cd.size()) break;
    std::string name = cd.substr(p + 46, name_len);
    if (!seen.insert(name).second) return name;
    p += 46 + name_len + extra + comment;
  }
  return std::nullopt;
}

std::uint64_t u64(std::string_view s, std::size_t at) { return u32(s, at) | (std::uint64_t(u32(s, at + 4)) << 32); }

// The name table: the top half of each name's 64-bit key and where its
// central-directory record starts, from the start of the directory, 8 bytes
// an entry, grouped in buckets by the key's top bits (about four entries a
// bucket). Opening adds the entries in the pass that checks the names,
// without converting any time stamp; the record stays in the file, and a
// lookup reads it back, which both rules out a key collision and gives what
// reading the entry needs (with four entries a bucket, a half key that
// matches by chance costs a read about once in thousands of archives).
// Built by one scatter (reading in order, each write independent of the
// last, so cache misses overlap): sorting the entries, or inserting each
// into an open-addressing table as the scan goes, cost several times as
// much.
class NameTable {
 public:
  explicit NameTable(std::uint64_t entries) {
    std::size_t buckets = 16;
    while (buckets * 4 < entries) buckets *= 2;
    shift_ = 32 - __builtin_ctzll(buckets);  // directories below 4 GiB: at most 2^27 buckets
    starts_.assign(buckets + 1, 0);
    slots_.reserve(std::size_t(entries));
  }
  void add(std::uint64_t key, std::uint32_t at) { slots_.push_back(Slot{tag_of(key), at}); }
  // Groups what was added by bucket, in the order added within each.
  void build() {
    for (const auto& s : slots_) ++starts_[bucket(s.tag) + 1];
    for (std::size_t b = 1; b < starts_.size(); ++b) starts_[b] += starts_[b - 1];
    std::vector<std::uint32_t> next(starts_.begin(), starts_.end() - 1);
    std::vector<Slot> grouped(slots_.size());
    for (const auto& s : slots_) grouped[next[bucket(s.tag)]++] = s;
    slots_ = std::move(grouped);
  }
  // Calls `pair(earlier, later)` for the places of two entries added with
  // keys that may be equal, the earlier added first.
  template <class Pair>
  void each_equal_key(Pair pair) const {
    for (std::size_t b = 0; b + 1 < starts_.size(); ++b) {
      for (std::uint32_t i = starts_[b] + 1; i < starts_[b + 1]; ++i) {
        for (std::uint32_t j = starts_[b]; j < i; ++j) {
          if (slots_[j].tag == slots_[i].tag) pair(slots_[j].record_at, slots_[i].record_at);
        }
      }
    }
  }
  // Calls `visit(record_at)` for each entry whose key may be this one until
  // it answers true.
  template <class Visit>
  bool find(std::uint64_t key, Visit visit) const {
    const std::uint32_t tag = tag_of(key);
    const std::size_t b = bucket(tag);
    for (std::uint32_t i = starts_[b]; i < starts_[b + 1]; ++i) {
      if (slots_[i].tag == tag && visit(slots_[i].record_at)) return true;
    }
    return false;
  }

 private:
  struct Slot {
    std::uint32_t tag = 0, record_at = 0;
  };
  static std::uint32_t tag_of(std::uint64_t key) { return std::uint32_t(key >> 32); }
  std::size_t bucket(std::uint32_t tag) const { return std::size_t(tag >> shift_); }
  std::vector<std::uint32_t> starts_;
  std::vector<Slot> slots_;
  int shift_ = 28;
};

// What reading an entry needs from its central-directory record.
struct EntryRecord {
  std::uint64_t local_at = 0, packed = 0, size = 0;
  std::uint32_t crc = 0;
  std::uint16_t flags = 0, method = 0;
};

// `record` is a whole central-directory record (46 bytes, name, extra).
// nullopt when a saturated field has no ZIP64 value in the extra field, or
// the entry starts on another disk.
std::optional<EntryRecord> parse_record(std::string_view record) {
  EntryRecord r;
  r.flags = u16(record, 8);
  r.method = u16(record, 10);
  r.crc = u32(record, 16);
  r.packed = u32(record, 20);
  r.size = u32(record, 24);
  r.local_at = u32(record, 42);
  std::uint32_t disk = u16(record, 34);
  const bool wide_size = r.size == 0xFFFFFFFF, wide_packed = r.packed == 0xFFFFFFFF;
  const bool wide_at = r.local_at == 0xFFFFFFFF, wide_disk = disk == 0xFFFF;
  if (wide_size || wide_packed || wide_at || wide_disk) {
    const std::size_t name_len = u16(record, 28), extra_len = u16(record, 30);
    std::string_view extra = record.substr(46 + name_len, extra_len);
    bool found = false;
    while (extra.size() >= 4) {
      const std::uint16_t id = u16(extra, 0), len = u16(extra, 2);
      if (std::size_t(len) + 4 > extra.size()) return std::nullopt;
      if (id == 0x0001) {
        std::string_view f = extra.substr(4, len);
        const auto take = [&f](std::uint64_t& out, std::size_t n) {
          if (f.size() < n) return false;
          out = n == 8 ? u64(f, 0) : u32(f, 0);
          f.remove_prefix(n);
          return true;
        };
        std::uint64_t d = disk;
        if ((wide_size && !take(r.size, 8)) || (wide_packed && !take(r.packed, 8)) ||
            (wide_at && !take(r.local_at, 8)) || (wide_disk && !take(d, 4)))
          return std::nullopt;
        disk = std::uint32_t(d);
        found = true;
        break;
      }
      extra.remove_prefix(4 + len);
    }
    if (!found) return std::nullopt;
  }
  if (disk != 0) return std::nullopt;
  return r;
}

// Where the central directory is and how many records it holds.
struct Directory {
  std::uint64_t at = 0, size = 0, entries = 0;
};

// The classic end record, or the ZIP64 one it points at; nullopt for what
// this reader leaves to libzip (several disks, bounds that do not hold).
std::optional<Directory> find_directory(View& v) {
  if (v.size < 22) return std::nullopt;
  const std::size_t tail_len = std::size_t(std::min<std::uint64_t>(v.size, 65557));
  std::string tail(tail_len, '\0');
  if (!v.direct(tail.data(), tail_len, v.size - tail_len)) return std::nullopt;
  const std::size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return std::nullopt;
  if (eocd + 22 + u16(tail, eocd + 20) != tail.size()) return std::nullopt;
  std::uint64_t end_at = v.size - tail_len + eocd;
  Directory d;
  std::uint64_t on_disk = u16(tail, eocd + 8);
  std::uint32_t disk = u16(tail, eocd + 4), cd_disk = u16(tail, eocd + 6);
  d.entries = u16(tail, eocd + 10);
  d.size = u32(tail, eocd + 12);
  d.at = u32(tail, eocd + 16);
  if (eocd >= 20 && u32(tail, eocd - 20) == 0x07064b50) {
    const std::uint64_t z64_at = u64(tail, eocd - 20 + 8);
    if (u32(tail, eocd - 20 + 4) != 0 || u32(tail, eocd - 20 + 16) != 1) return std::nullopt;
    if (z64_at + 56 > end_at - 20) return std::nullopt;
    char rec[56];
    if (!v.direct(rec, 56, z64_at)) return std::nullopt;
    const std::string_view z(rec, 56);
    if (u32(z, 0) != 0x06064b50) return std::nullopt;
    disk = u32(z, 16);
    cd_disk = u32(z, 20);
    on_disk = u64(z, 24);
    d.entries = u64(z, 32);
    d.size = u64(z, 40);
    d.at = u64(z, 48);
    end_at = z64_at;
  } else if (d.entries == 0xFFFF || d.size == 0xFFFFFFFF || d.at == 0xFFFFFFFF) {
    return std::nullopt;
  }
  if (disk != 0 || cd_disk != 0 || on_disk != d.entries || d.at > end_at || d.size > end_at - d.at ||
      d.size > 0xFFFFFFFF || d.entries > d.size / 46)
    return std::nullopt;
  return d;
}

// Scans the central directory into a name table, refusing the names
// libzip's path refuses: of an unsafe name and a second use of one, the
// first in the directory. nullopt for a directory it does not
// take on (counts or bounds that do not hold, a bad signature, a saturated
// field with no ZIP64 value): libzip opens those and says what is wrong.
std::optional<std::pair<Directory, NameTable>> scan_directory(View& v) {
  const auto dir = find_directory(v);
  if (!dir) return std::nullopt;
  NameTable out(dir->entries);
  // Equal keys are rare: compare those names in full.
  const auto name_at = [&](std::uint32_t record_at) {
    char h[46];
    if (!v.direct(h, 46, dir->at + record_at)) return std::string();
    std::string n(u16(std::string_view(h, 46), 28), '\0');
    if (!n.empty() && !v.direct(n.data(), n.size(), dir->at + record_at + 46)) return std::string();
    return n;
  };
  std::optional<std::pair<std::uint64_t, std::string>> repeated;  // the first second use
  std::optional<std::string> unsafe;
  std::uint64_t unsafe_at = 0;
  std::uint64_t p = 0;
  for (std::uint64_t i = 0; i < dir->entries; ++i) {
    if (p + 46 > dir->size) return std::nullopt;
    const char* head = v.peek(dir->at + p, 46);
    if (head == nullptr || u32(std::string_view(head, 46), 0) != 0x02014b50) return std::nullopt;
    const std::string_view fixed(head, 46);
    const std::size_t name_len = u16(fixed, 28), rest = name_len + u16(fixed, 30) + u16(fixed, 32);
    if (p + 46 + rest > dir->size) return std::nullopt;
    // At most 46 + 3 * 65535 bytes: always within one window.
    const char* at = v.peek(dir->at + p, 46 + rest);
    if (at == nullptr) return std::nullopt;
    const std::string_view record(at, 46 + rest);
    if (!parse_record(record)) return std::nullopt;
    const std::string_view name = record.substr(46, name_len);
    std::optional<std::uint64_t> key = safe_name_key(name);
    if (!key) {
      if (name.find('\0') != std::string_view::npos) return std::nullopt;
      if (!unsafe) {
        unsafe = unsafe_name_reason(name);
        unsafe_at = p;
      }
      key = name_key(name);
    } else if (!unsafe && (u16(record, 4) >> 8) == ZIP_OPSYS_UNIX && ((u32(record, 38) >> 16) & S_IFMT) == S_IFLNK) {
      unsafe = unsafe_entry_text(name);
      unsafe_at = p;
    }
    out.add(*key, std::uint32_t(p));
    p += 46 + rest;
  }
  if (p != dir->size) return std::nullopt;

  out.build();
  out.each_equal_key([&](std::uint32_t earlier, std::uint32_t later) {
    if (repeated && repeated->first <= later) return;
    const std::string name = name_at(later);
    if (name_at(earlier) == name) repeated.emplace(later, name);
  });
  // The first refusal in directory order, as a check entry by entry gives.
  if (repeated && (!unsafe || repeated->first < unsafe_at)) fail_format(unsafe_entry_text(repeated->second));
  if (unsafe) fail_format(*unsafe);
  return std::make_pair(*dir, std::move(out));
}

}  // namespace

struct ArchiveReader::Impl {
  int fd = -1;
  std::unique_ptr<SecretKey> key;
  View view;
  // Our own table when our scan took the directory on; libzip then opens
  // only if an entry turns out to need it.
  std::optional<NameTable> table;
  Directory directory;
  zip_t* zip = nullptr;
  std::unordered_map<std::string, zip_uint64_t> names;  // without a table
  ~Impl();

  class EntryStream;
  class IndexCursor;
  class DigestCursor;
  // The pages' cursors over the index and the digest list: reading pages in
  // order goes on where the last one stopped.
  std::unique_ptr<IndexCursor> cursor;
  std::unique_ptr<DigestCursor> digest_cursor;

  void open_zip();
  zip_uint64_t zip_index(std::string_view name);
  std::optional<EntryRecord> find(std::string_view name);
  std::optional<std::string> read_direct(const EntryRecord& r, std::string_view name);
  std::string read_zip(zip_uint64_t index, std::string_view name);
};

void ArchiveReader::Impl::open_zip() {
  zip_error_t error;
  libzip().zip_error_init(&error);
  zip_source_t* source = libzip().zip_source_function_create(view_callback, &view, &error);
  if (source == nullptr) fail_decompress(libzip().zip_error_strerror(&error));
  zip = libzip().zip_open_from_source(source, ZIP_RDONLY, &error);
  if (zip == nullptr) {
    libzip().zip_source_free(source);
    if (libzip().zip_error_code_zip(&error) == ZIP_ER_EXISTS) {
      if (const auto name = first_repeated_name(fd, view)) fail_format(unsafe_entry_text(*name));
    }
    const std::string cause = libzip().zip_error_strerror(&error);
    libzip().zip_error_fini(&error);
    fail_decompress(cause);
  }
  libzip().zip_error_fini(&error);
  if (table) return;  // names already checked by our scan
  const zip_int64_t count = libzip().zip_get_num_entries(zip, 0);
  names.reserve(std::size_t(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = libzip().zip_get_name(zip, zip_uint64_t(i), ZIP_FL_ENC_RAW);
    if (raw == nullptr) fail_decompress(libzip().zip_strerror(zip));
    const std::string name(raw);
    if (const auto reason = unsafe_name_reason(name)) fail_format(*reason);
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (libzip().zip_file_get_external_attributes(zip, zip_uint64_t(i), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK)
      fail_format(unsafe_entry_text(name));
    if (!names.emplace(name, zip_uint64_t(i)).second) fail_format(unsafe_entry_text(name));
  }
}

std::optional<EntryRecord> ArchiveReader::Impl::find(std::string_view name) {
  // Small reads per candidate: lookups come in any order, and a window
  // refilled for each would read far more than the records.
  std::string record;
  const bool found = table->find(name_key(name), [&](std::uint32_t record_at) {
    const std::uint64_t at = directory.at + record_at;
    record.assign(46 + name.size(), '\0');
    if (!view.direct(record.data(), record.size(), at)) fail_decompress("Read error");
    if (u16(record, 28) != name.size() || std::string_view(record).substr(46) != name) return false;
    const std::size_t extra = u16(record, 30);
    record.resize(46 + name.size() + extra);
    if (extra > 0 && !view.direct(record.data() + 46 + name.size(), extra, at + 46 + name.size()))
      fail_decompress("Read error");
    return true;
  });
  if (!found) return std::nullopt;
  return parse_record(record);  // took on when scanned
}

// Reads an entry through its local header, as libzip would, refusing with
// the same texts. nullopt when something in the layout is off (a local
// header out of place, a deflate stream that does not decode): libzip then
// reads it and says what.
std::optional<std::string> ArchiveReader::Impl::read_direct(const EntryRecord& r, std::string_view name) {
  if (r.flags & 1) fail_decompress("encrypted entry " + std::string(name));
  if (r.method != ZIP_CM_STORE && r.method != ZIP_CM_DEFLATE)
    fail_decompress("unsupported compression method in " + std::string(name));
  if (r.size > kMaxEntrySize) fail_decompress("entry too large: " + std::string(name));
  char local[30];
  if (r.local_at > view.size || view.size - r.local_at < 30 || !view.direct(local, 30, r.local_at))
    return std::nullopt;
  const std::string_view lh(local, 30);
  if (u32(lh, 0) != 0x04034b50) return std::nullopt;
  const std::uint64_t data_at = r.local_at + 30 + u16(lh, 26) + u16(lh, 28);
  if (data_at > view.size || r.packed > view.size - data_at) return std::nullopt;
  std::string out(std::size_t(r.size), '\0');
  std::uint64_t got = 0;
  if (r.method == ZIP_CM_STORE) {
    if (r.packed != r.size) fail_decompress("size mismatch in " + std::string(name));
    if (r.size > 0 && !view.direct(out.data(), std::size_t(r.size), data_at)) return std::nullopt;
    got = r.size;
  } else {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } guard{&z};
    std::string in(std::size_t(std::min<std::uint64_t>(r.packed, 256 * 1024)), '\0');
    char spill;  // catches output beyond the declared size
    std::uint64_t fed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        if (fed == r.packed) return std::nullopt;  // the stream does not end
        const std::size_t n = std::size_t(std::min<std::uint64_t>(in.size(), r.packed - fed));
        if (!view.direct(in.data(), n, data_at + fed)) return std::nullopt;
        fed += n;
        z.next_in = reinterpret_cast<Bytef*>(in.data());
        z.avail_in = uInt(n);
      }
      if (got < r.size) {
        z.next_out = reinterpret_cast<Bytef*>(out.data() + got);
        z.avail_out = uInt(std::min<std::uint64_t>(r.size - got, 1u << 30));
      } else {
        z.next_out = reinterpret_cast<Bytef*>(&spill);
        z.avail_out = 1;
      }
      const uInt before = z.avail_out;
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
      const uInt made = before - z.avail_out;
      if (got >= r.size && made > 0) fail_decompress("size mismatch in " + std::string(name));
      got += made;
      if (rc == Z_BUF_ERROR && z.avail_in != 0) return std::nullopt;
    }
  }
  if (got != r.size) fail_decompress("size mismatch in " + std::string(name));
  if (crc32_of(out) != r.crc) fail_decompress("CRC error in " + std::string(name));
  return out;
}

std::string ArchiveReader::Impl::read_zip(zip_uint64_t index, std::string_view name) {
  zip_t* z = zip;
  zip_stat_t st;
  if (libzip().zip_stat_index(z, index, 0, &st) != 0) fail_decompress(libzip().zip_strerror(z));
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    fail_decompress("encrypted entry " + std::string(name));
  if (!(st.valid & ZIP_STAT_COMP_METHOD) || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
    fail_decompress("unsupported compression method in " + std::string(name));
  if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntrySize)
    fail_decompress("entry too large: " + std::string(name));
  zip_file_t* f = libzip().zip_fopen_index(z, index, 0);
  if (f == nullptr) fail_decompress(libzip().zip_strerror(z));
  struct Close {
    zip_file_t* f;
    ~Close() { libzip().zip_fclose(f); }
  } guard{f};
  std::string out(std::size_t(st.size), '\0');
  std::uint64_t got = 0;
  while (got < st.size) {
    const zip_int64_t n = libzip().zip_fread(f, out.data() + got, st.size - got);
    if (n < 0) fail_decompress(std::string(libzip().zip_file_strerror(f)) + " in " + std::string(name));
    if (n == 0) break;
    got += std::uint64_t(n);
  }
  char extra;
  const zip_int64_t more = got == st.size ? libzip().zip_fread(f, &extra, 1) : 0;
  if (more < 0) fail_decompress(std::string(libzip().zip_file_strerror(f)) + " in " + std::string(name));
  if (got != st.size || more > 0) fail_decompress("size mismatch in " + std::string(name));
  if ((st.valid & ZIP_STAT_CRC) && crc32_of(out) != st.crc) fail_decompress("CRC error in " + std::string(name));
  return out;
}

zip_uint64_t ArchiveReader::Impl::zip_index(std::string_view name) {
  if (zip == nullptr) open_zip();
  if (!table) return names.at(std::string(name));
  const zip_int64_t index = libzip().zip_name_locate(zip, std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) fail_decompress(libzip().zip_strerror(zip));
  return zip_uint64_t(index);
}

// An entry read from its start to its end a piece at a time, in bounded
// memory, with the refusals and checks of a whole read: the declared size
// and the CRC-32 are checked as it ends. Read through its local header
// like read_direct; when the layout turns out to be off there, libzip reads
// it again from the start, and the bytes already handed out are skipped.
class ArchiveReader::Impl::EntryStream {
 public:
  // nullptr from `open` when there is no such entry.
  static std::unique_ptr<EntryStream> open(Impl& m, std::string name) {
    std::optional<EntryRecord> r;
    if (m.table) {
      r = m.find(name);
      if (!r) return nullptr;
    } else if (!m.names.count(name)) {
      return nullptr;
    }
    auto s = std::make_unique<EntryStream>(m, std::move(name));
    if (r) {
      s->record_ = *r;
      s->start_direct();
    } else {
      s->start_zip();
    }
    return s;
  }
  EntryStream(Impl& m, std::string name) : m_(m), name_(std::move(name)) {}
  EntryStream(const EntryStream&) = delete;
  EntryStream& operator=(const EntryStream&) = delete;
  ~EntryStream() { close_zip(); }

  // Up to n bytes (n > 0); 0 only at the end, once the checks have passed.
  std::size_t read(char* out, std::size_t n) {
    if (done_) return 0;
    std::size_t got = direct_ ? read_direct(out, n) : read_zip(out, n);
    if (got == kRestart) {
      start_zip();
      got = read_zip(out, n);
    }
    if (got == 0) finish();
    delivered_ += got;
    crc_ = std::uint32_t(::crc32(crc_, reinterpret_cast<const Bytef*>(out), uInt(got)));
    return got;
  }

 private:
  static constexpr std::size_t kRestart = std::size_t(-1);

  void start_direct() {
    const EntryRecord& r = record_;
    if (r.flags & 1) fail_decompress("encrypted entry " + name_);
    if (r.method != ZIP_CM_STORE && r.method != ZIP_CM_DEFLATE)
      fail_decompress("unsupported compression method in " + name_);
    if (r.size > kMaxEntrySize) fail_decompress("entry too large: " + name_);
    size_ = r.size;
    char local[30];
    const View& v = m_.view;
    if (r.local_at > v.size || v.size - r.local_at < 30 || !v.direct(local, 30, r.local_at)) return start_zip();
    const std::string_view lh(local, 30);
    if (u32(lh, 0) != 0x04034b50) return start_zip();
    data_at_ = r.local_at + 30 + u16(lh, 26) + u16(lh, 28);
    if (data_at_ > v.size || r.packed > v.size - data_at_) return start_zip();
    if (r.method == ZIP_CM_STORE && r.packed != r.size) fail_decompress("size mismatch in " + name_);
    if (r.method == ZIP_CM_DEFLATE) {
      if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) return start_zip();
      inflating_ = true;
      in_.resize(std::size_t(std::min<std::uint64_t>(r.packed, 64 * 1024)));
    }
    direct_ = true;
  }

  // kRestart when the layout is off: libzip reads the entry then.
  std::size_t read_direct(char* out, std::size_t n) {
    const EntryRecord& r = record_;
    if (r.method == ZIP_CM_STORE) {
      const std::size_t take = std::size_t(std::min<std::uint64_t>(n, r.size - produced_));
      if (take > 0 && !m_.view.direct(out, take, data_at_ + produced_)) return kRestart;
      produced_ += take;
      return take;
    }
    if (stream_end_) return 0;
    char spill;  // catches output beyond the declared size
    while (true) {
      if (z_.avail_in == 0) {
        if (fed_ == r.packed) return kRestart;  // the stream does not end
        const std::size_t k = std::size_t(std::min<std::uint64_t>(in_.size(), r.packed - fed_));
        if (!m_.view.direct(in_.data(), k, data_at_ + fed_)) return kRestart;
        fed_ += k;
        z_.next_in = reinterpret_cast<Bytef*>(in_.data());
        z_.avail_in = uInt(k);
      }
      const bool beyond = produced_ >= r.size;
      z_.next_out = reinterpret_cast<Bytef*>(beyond ? &spill : out);
      const std::uint64_t room = std::min<std::uint64_t>({std::uint64_t(n), r.size - produced_, std::uint64_t(1) << 30});
      z_.avail_out = beyond ? 1 : uInt(room);
      const uInt before = z_.avail_out;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return kRestart;
      const uInt made = before - z_.avail_out;
      if (beyond && made > 0) fail_decompress("size mismatch in " + name_);
      if (rc == Z_BUF_ERROR && z_.avail_in != 0) return kRestart;
      produced_ += made;
      if (rc == Z_STREAM_END) stream_end_ = true;
      if (made > 0 && !beyond) return made;
      if (stream_end_) return 0;
    }
  }

  void start_zip() {
    if (inflating_) inflateEnd(&z_);
    inflating_ = false;
    direct_ = false;
    const zip_uint64_t index = m_.zip_index(name_);
    const LibZip& lz = libzip();
    zip_stat_t st;
    if (lz.zip_stat_index(m_.zip, index, 0, &st) != 0) fail_decompress(lz.zip_strerror(m_.zip));
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
      fail_decompress("encrypted entry " + name_);
    if (!(st.valid & ZIP_STAT_COMP_METHOD) || (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
      fail_decompress("unsupported compression method in " + name_);
    if (!(st.valid & ZIP_STAT_SIZE) || st.size > kMaxEntrySize) fail_decompress("entry too large: " + name_);
    size_ = st.size;
    if (st.valid & ZIP_STAT_CRC) record_.crc = st.crc;
    check_crc_ = (st.valid & ZIP_STAT_CRC) != 0;
    file_ = lz.zip_fopen_index(m_.zip, index, 0);
    if (file_ == nullptr) fail_decompress(lz.zip_strerror(m_.zip));
    // What was handed out already, from the direct read, is passed over.
    std::string skip(64 * 1024, '\0');
    for (std::uint64_t left = delivered_; left > 0;) {
      const zip_int64_t k = lz.zip_fread(file_, skip.data(), std::min<std::uint64_t>(left, skip.size()));
      if (k < 0) fail_decompress(std::string(lz.zip_file_strerror(file_)) + " in " + name_);
      if (k == 0) fail_decompress("size mismatch in " + name_);
      left -= std::uint64_t(k);
    }
    produced_ = delivered_;
  }

  std::size_t read_zip(char* out, std::size_t n) {
    const LibZip& lz = libzip();
    const std::size_t want = std::size_t(std::min<std::uint64_t>(n, size_ - produced_));
    if (want == 0) {
      char extra;
      const zip_int64_t more = lz.zip_fread(file_, &extra, 1);
      if (more < 0) fail_decompress(std::string(lz.zip_file_strerror(file_)) + " in " + name_);
      if (more > 0) fail_decompress("size mismatch in " + name_);
      return 0;
    }
    const zip_int64_t k = lz.zip_fread(file_, out, want);
    if (k < 0) fail_decompress(std::string(lz.zip_file_strerror(file_)) + " in " + name_);
    if (k == 0) fail_decompress("size mismatch in " + name_);
    produced_ += std::uint64_t(k);
    return std::size_t(k);
  }

  void finish() {
    if (produced_ != size_) fail_decompress("size mismatch in " + name_);
    if ((direct_ || check_crc_) && crc_ != record_.crc) fail_decompress("CRC error in " + name_);
    done_ = true;
    close_zip();
    if (inflating_) inflateEnd(&z_);
    inflating_ = false;
  }
  void close_zip() {
    if (file_ != nullptr) libzip().zip_fclose(file_);
    file_ = nullptr;
    if (inflating_) inflateEnd(&z_);
    inflating_ = false;
  }

  Impl& m_;
  std::string name_;
  EntryRecord record_;
  bool direct_ = false, inflating_ = false, stream_end_ = false, done_ = false, check_crc_ = false;
  std::uint64_t data_at_ = 0, fed_ = 0, produced_ = 0, delivered_ = 0, size_ = 0;
  std::uint32_t crc_ = 0;
  z_stream z_{};
  std::string in_;
  zip_file_t* file_ = nullptr;
};

// Fails with the JSON parser's own text for `text`, which is not JSON.
[[noreturn]] void fail_as_json(const std::string& text) {
  const OrderedJson parsed = OrderedJson::parse(text);
  throw std::logic_error("not JSON, yet parsed: " + parsed.dump());
}

// The index ("index/messages.json", a JSON array) one record at a time,
// without holding it whole: the array is split at its top-level commas and
// each record parsed alone. An index that is missing, or not an array,
// reads as empty, as a whole read takes it; a malformed one fails with the
// JSON parser's text when the cursor reaches the fault.
class ArchiveReader::Impl::IndexCursor {
 public:
  explicit IndexCursor(Impl& m) : stream_(EntryStream::open(m, "index/messages.json")) {
    if (!stream_) {
      ended_ = true;
      return;
    }
    const int c = skip_space();
    if (c != '[') {
      if (c < 0) fail_as_json("");  // an empty entry is no JSON
      ended_ = true;  // some other value: no records
      return;
    }
    if (peek_space() == ']') {
      get();
      close_array();
    }
  }

  // Which record comes next.
  std::uint64_t position() const { return position_; }
  bool ended() const { return ended_; }

  // The next record's text (appended to `out`, or passed over when it is
  // null); false when the array has ended.
  bool next(std::string* out) {
    if (ended_) return false;
    int depth = 0;
    bool in_string = false, escaped = false, any = false;
    while (true) {
      const int c = get();
      if (c < 0) {
        // The document stops inside the array: the parser says so.
        fail_as_json("[" + (out != nullptr ? *out : std::string()));
      }
      if (in_string) {
        if (escaped) escaped = false;
        else if (c == '\\') escaped = true;
        else if (c == '"') in_string = false;
      } else if (c == '"') {
        in_string = true;
      } else if (c == '[' || c == '{') {
        ++depth;
      } else if ((c == ']' || c == '}') && depth > 0) {
        --depth;
      } else if (depth == 0 && (c == ',' || c == ']')) {
        if (!any) fail_as_json("");  // "[1,,2]" or "[1,]"
        ++position_;
        if (c == ']') close_array();
        return true;
      }
      any = any || !is_space(c);
      if (out != nullptr) out->push_back(char(c));
    }
  }

 private:
  static bool is_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  int get() {
    if (at_ == len_) {
      len_ = stream_->read(buf_.data(), buf_.size());
      at_ = 0;
      if (len_ == 0) return -1;
    }
    return static_cast<unsigned char>(buf_[at_++]);
  }
  int skip_space() {
    int c;
    do c = get();
    while (is_space(c));
    return c;
  }
  int peek_space() {
    const int c = skip_space();
    if (c >= 0) --at_;  // the byte is still in the buffer
    return c;
  }
  // After the closing bracket only white space may follow; reading to the
  // end runs the entry's size and CRC checks.
  void close_array() {
    const int c = skip_space();
    if (c >= 0) fail_as_json(std::string("[]") + char(c));
    ended_ = true;
  }

  std::unique_ptr<EntryStream> stream_;
  std::array<char, 64 * 1024> buf_{};
  std::size_t at_ = 0, len_ = 0;
  std::uint64_t position_ = 0;
  bool ended_ = false;
};

// The digest list a line at a time: the lines that name an entry.
class ArchiveReader::Impl::DigestCursor {
 public:
  explicit DigestCursor(Impl& m) : stream_(EntryStream::open(m, "checksums.sha256")) {}

  std::uint64_t position() const { return position_; }
  bool ended() const { return ended_; }

  // The next {path, digest}; false at the end of the list.
  bool next(std::pair<std::string, std::string>& out) {
    std::string line;
    while (!ended_) {
      line.clear();
      ended_ = !read_line(line);
      if (const auto parsed = parse_digest_line(line)) {
        out = {std::string(parsed->first), std::string(parsed->second)};
        ++position_;
        // Whether another line follows: a list ends with a newline.
        if (!ended_ && !more()) ended_ = true;
        return true;
      }
    }
    return false;
  }

 private:
  // Appends a line without its newline; false when it was the last.
  bool read_line(std::string& line) {
    while (true) {
      if (at_ == len_ && !fill()) return false;
      const char* start = buf_.data() + at_;
      const void* nl = std::memchr(start, '\n', len_ - at_);
      if (nl != nullptr) {
        const std::size_t n = std::size_t(static_cast<const char*>(nl) - start);
        line.append(start, n);
        at_ += n + 1;
        return true;
      }
      line.append(start, len_ - at_);
      at_ = len_;
    }
  }
  // Whether a line naming an entry is left, without taking it: only blank
  // lines and ones without a path (skipped anyway) may end the list.
  bool more() {
    while (true) {
      if (at_ == len_ && !fill()) return false;
      for (; at_ < len_; ++at_) {
        const char c = buf_[at_];
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return true;
      }
    }
  }
  bool fill() {
    if (!stream_) return false;
    len_ = stream_->read(buf_.data(), buf_.size());
    at_ = 0;
    return len_ > 0;
  }

  std::unique_ptr<EntryStream> stream_;
  std::array<char, 64 * 1024> buf_{};
  std::size_t at_ = 0, len_ = 0;
  std::uint64_t position_ = 0;
  bool ended_ = false;
};

ArchiveReader::Impl::~Impl() {
  digest_cursor.reset();
  cursor.reset();
  if (zip != nullptr) libzip().zip_discard(zip);
  if (key) key->wipe();
  if (fd >= 0) ::close(fd);
}

ArchiveReader::ArchiveReader(int fd, std::optional<std::string_view> passphrase) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  m.fd = fd;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) fail_format("Not a valid .dovrell or ZIP file");
  const std::uint64_t file_size = std::uint64_t(st.st_size);
  char head[kHeaderSize] = {};
  const std::size_t head_len = std::size_t(std::min<std::uint64_t>(file_size, kHeaderSize));
  if (!pread_all(fd, head, head_len, 0)) fail_format("Not a valid .dovrell or ZIP file");
  const std::string_view start(head, head_len);
  m.view.fd = fd;
  if (starts_with_magic(start)) {
    if (!passphrase || passphrase->empty()) throw ArchiveError(ErrorKind::passphrase, std::string(kPassphraseNeeded));
    ContainerHeader h;
    if (!parse_header(start, h)) fail_format("Missing MAIL encryption header");
    m.key = std::make_unique<SecretKey>(derive_key(*passphrase, h.salt));
    GcmChecker check(*m.key, h.iv);
    std::string buf(1u << 20, '\0');
    for (std::uint64_t at = kHeaderSize; at < file_size;) {
      const std::size_t n = std::size_t(std::min<std::uint64_t>(buf.size(), file_size - at));
      if (!pread_all(fd, buf.data(), n, at)) throw ArchiveError(ErrorKind::passphrase, std::string(kWrongPassphrase));
      check.update(std::string_view(buf.data(), n));
      at += n;
    }
    if (!check.finish(h.tag)) throw ArchiveError(ErrorKind::passphrase, std::string(kWrongPassphrase));
    m.view.base = kHeaderSize;
    m.view.size = file_size - kHeaderSize;
    m.view.key = m.key.get();
    m.view.iv = h.iv;
    char first[4] = {};
    if (m.view.size < 4 || !pread_all(fd, first, 4, kHeaderSize)) fail_format("Not a valid .dovrell or ZIP file");
    ctr_transform(*m.key, h.iv, 0, first, 4);
    if (first[0] != 'P' || first[1] != 'K') fail_format("Not a valid .dovrell or ZIP file");
  } else {
    if (head_len < 4 || head[0] != 'P' || head[1] != 'K') fail_format("Not a valid .dovrell or ZIP file");
    m.view.size = file_size;
  }
  if (auto scanned = scan_directory(m.view)) {
    m.directory = scanned->first;
    m.table = std::move(scanned->second);
  } else {
    m.open_zip();
  }
}

ArchiveReader::~ArchiveReader() = default;

bool ArchiveReader::encrypted() const { return impl_->key != nullptr; }

bool ArchiveReader::has(std::string_view name) const {
  if (impl_->table) return impl_->find(name).has_value();
  return impl_->names.count(std::string(name)) > 0;
}

std::optional<std::string> ArchiveReader::read(std::string_view name) const {
  Impl& m = *impl_;
  if (!m.table) {
    const auto it = m.names.find(std::string(name));
    if (it == m.names.end()) return std::nullopt;
    return m.read_zip(it->second, name);
  }
  const auto r = m.find(name);
  if (!r) return std::nullopt;
  if (auto out = m.read_direct(*r, name)) return out;
  if (m.zip == nullptr) m.open_zip();
  const zip_int64_t index = libzip().zip_name_locate(m.zip, std::string(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) fail_decompress(libzip().zip_strerror(m.zip));
  return m.read_zip(zip_uint64_t(index), name);
}

namespace {

// Inflates (or takes) the packed bytes a piece at a time, checking the
// declared size and CRC-32 as a whole read does, and takes the content's
// digest on the way.
void check_packed(ArchiveReader::Packed& p, std::string_view name) {
  Sha256Stream digest;
  std::uint32_t crc = 0;
  std::uint64_t got = 0;
  const auto take = [&](std::string_view piece) {
    crc = crc32_of(piece, crc);
    digest.update(piece);
    got += piece.size();
    if (got > p.size) fail_decompress("size mismatch in " + std::string(name));
  };
  if (!p.deflated) {
    take(p.data);
  } else {
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) fail_decompress("inflate failed in " + std::string(name));
    struct End {
      z_stream* z;
      ~End() { inflateEnd(z); }
    } guard{&z};
    std::string out(256 * 1024, '\0');
    z.next_in = reinterpret_cast<Bytef*>(p.data.data());
    std::size_t left = p.data.size();
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (z.avail_in == 0) {
        if (left == 0) fail_decompress("truncated deflate data in " + std::string(name));
        z.avail_in = uInt(std::min<std::size_t>(left, 1u << 30));
        left -= z.avail_in;
      }
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = uInt(out.size());
      rc = inflate(&z, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && z.avail_in == 0))
        fail_decompress("invalid deflate data in " + std::string(name));
      take(std::string_view(out.data(), out.size() - z.avail_out));
    }
  }
  if (got != p.size) fail_decompress("size mismatch in " + std::string(name));
  if (crc != p.crc) fail_decompress("CRC error in " + std::string(name));
  p.sha256 = digest.hex_final();
}

}  // namespace

std::optional<ArchiveReader::Packed> ArchiveReader::read_packed(std::string_view name) const {
  Impl& m = *impl_;
  const auto refuse = [&](std::uint16_t flags, std::uint16_t method, std::uint64_t size) {
    if (flags & 1) fail_decompress("encrypted entry " + std::string(name));
    if (method != ZIP_CM_STORE && method != ZIP_CM_DEFLATE)
      fail_decompress("unsupported compression method in " + std::string(name));
    if (size > kMaxEntrySize) fail_decompress("entry too large: " + std::string(name));
  };
  Packed p;
  bool taken = false;
  if (m.table) {
    const auto r = m.find(name);
    if (!r) return std::nullopt;
    refuse(r->flags, r->method, r->size);
    if (r->packed > kMaxEntrySize + (kMaxEntrySize >> 6)) fail_decompress("entry too large: " + std::string(name));
    char local[30];
    if (r->local_at <= m.view.size && m.view.size - r->local_at >= 30 && m.view.direct(local, 30, r->local_at) &&
        u32(std::string_view(local, 30), 0) == 0x04034b50) {
      const std::string_view lh(local, 30);
      const std::uint64_t data_at = r->local_at + 30 + u16(lh, 26) + u16(lh, 28);
      if (data_at <= m.view.size && r->packed <= m.view.size - data_at) {
        p.data.assign(std::size_t(r->packed), '\0');
        if (r->packed == 0 || m.view.direct(p.data.data(), p.data.size(), data_at)) {
          p.deflated = r->method == ZIP_CM_DEFLATE;
          p.crc = r->crc;
          p.size = r->size;
          taken = true;
        }
      }
    }
  } else if (!m.names.count(std::string(name))) {
    return std::nullopt;
  }
  if (!taken) {
    // The layout is off where our walk reads it: libzip's own compressed read.
    const zip_uint64_t index = m.zip_index(name);
    zip_stat_t st;
    if (libzip().zip_stat_index(m.zip, index, 0, &st) != 0) fail_decompress(libzip().zip_strerror(m.zip));
    const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
    if (!(st.valid & ZIP_STAT_COMP_METHOD) || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE) ||
        !(st.valid & ZIP_STAT_CRC))
      fail_decompress("unsupported compression method in " + std::string(name));
    refuse(encrypted ? 1 : 0, st.comp_method, st.size);
    if (st.comp_size > kMaxEntrySize + (kMaxEntrySize >> 6)) fail_decompress("entry too large: " + std::string(name));
    zip_file_t* f = libzip().zip_fopen_index(m.zip, index, ZIP_FL_COMPRESSED);
    if (f == nullptr) fail_decompress(libzip().zip_strerror(m.zip));
    struct Close {
      zip_file_t* f;
      ~Close() { libzip().zip_fclose(f); }
    } guard{f};
    p.data.assign(std::size_t(st.comp_size), '\0');
    std::uint64_t got = 0;
    while (got < st.comp_size) {
      const zip_int64_t n = libzip().zip_fread(f, p.data.data() + got, st.comp_size - got);
      if (n < 0) fail_decompress(std::string(libzip().zip_file_strerror(f)) + " in " + std::string(name));
      if (n == 0) break;
      got += std::uint64_t(n);
    }
    if (got != st.comp_size) fail_decompress("size mismatch in " + std::string(name));
    p.deflated = st.comp_method == ZIP_CM_DEFLATE;
    p.crc = st.crc;
    p.size = st.size;
  }
  check_packed(p, name);
  return p;
}

namespace {
void read_checksums(const ArchiveReader& r, ArchiveReader::Contents& c) {
  if (const auto list = r.read("checksums.sha256")) c.checksums = parse_digest_list(*list);
}
}  // namespace

ArchiveReader::Contents ArchiveReader::contents() const {
  Contents c = summary();
  read_checksums(*this, c);
  if (const auto index = read("index/messages.json")) {
    auto parsed = OrderedJson::parse(*index);
    if (parsed.is_array()) c.messages = std::move(parsed);
  }
  return c;
}

ArchiveReader::IndexPage ArchiveReader::index_page(std::uint64_t offset, std::size_t limit,
                                                   std::size_t max_bytes) const {
  Impl& m = *impl_;
  if (!m.cursor || m.cursor->position() > offset) {
    m.cursor.reset();
    m.cursor = std::make_unique<Impl::IndexCursor>(m);
  }
  Impl::IndexCursor& cursor = *m.cursor;
  IndexPage page{OrderedJson::array(), std::nullopt};
  try {
    while (cursor.position() < offset && cursor.next(nullptr)) {
    }
    std::size_t bytes = 0;
    std::string text;
    while (page.records.size() < limit && (page.records.empty() || bytes < max_bytes)) {
      text.clear();
      if (!cursor.next(&text)) break;
      bytes += text.size();
      page.records.push_back(OrderedJson::parse(text));
    }
  } catch (...) {
    m.cursor.reset();  // a later page starts over, and fails the same way
    throw;
  }
  if (!cursor.ended()) page.next = cursor.position();
  return page;
}

ArchiveReader::Contents ArchiveReader::summary() const {
  Contents c;
  const auto manifest = read("dovrell.json");
  if (!manifest) fail_format("Missing dovrell.json manifest");
  check_manifest(nlohmann::json::parse(*manifest));
  c.manifest = OrderedJson::parse(*manifest);
  c.folders = OrderedJson::array();
  if (const auto folders = read("folders.json")) {
    const auto parsed = OrderedJson::parse(*folders);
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
    m.digest_cursor = std::make_unique<Impl::DigestCursor>(m);
  }
  Impl::DigestCursor& cursor = *m.digest_cursor;
  DigestPage page;
  try {
    std::pair<std::string, std::string> entry;
    while (cursor.position() < offset && cursor.next(entry)) {
    }
    std::size_t bytes = 0;
    while (page.entries.size() < limit && (page.entries.empty() || bytes < max_bytes) && cursor.next(entry)) {
      bytes += entry.first.size() + entry.second.size();
      page.entries.push_back(std::move(entry));
    }
  } catch (...) {
    m.digest_cursor.reset();
    throw;
  }
  if (!cursor.ended()) page.next = cursor.position();
  return page;
}

Verification ArchiveReader::verify() const {
  Contents c = summary();
  read_checksums(*this, c);
  Verification v;
  std::set<std::string> missing;
  for (const auto& [path, digest] : c.checksums) {
    std::optional<std::string> bytes;
    try {
      bytes = read(path);
    } catch (const ArchiveError&) {
      v.corrupted.push_back(path);  // unreadable: counts as damaged
      ++v.checked;
      continue;
    }
    if (!bytes) {
      missing.insert(path);
      continue;
    }
    ++v.checked;
    std::string lower = digest;
    for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    if (sha256_hex(*bytes) != lower) v.corrupted.push_back(path);
  }
  // What must be listed: the manifest, the index and what the index names.
  const auto require = [&](const std::string& path) {
    if (!c.checksums.count(path)) missing.insert(path);
  };
  require("dovrell.json");
  require("index/messages.json");
  // The index a record at a time, on a cursor of its own (the pages' stays
  // where it is).
  Impl::IndexCursor cursor(*impl_);
  std::string text;
  while (text.clear(), cursor.next(&text)) {
    const OrderedJson m = OrderedJson::parse(text);
    if (!m.is_object()) continue;
    if (m.contains("emlPath") && m["emlPath"].is_string()) require(m["emlPath"]);
    if (m.contains("attachments") && m["attachments"].is_array()) {
      for (const auto& a : m["attachments"]) {
        if (a.is_object() && a.contains("archivePath") && a["archivePath"].is_string()) require(a["archivePath"]);
      }
    }
  }
  v.missing.assign(missing.begin(), missing.end());
  v.valid = v.corrupted.empty() && v.missing.empty();
  return v;
}

}  // namespace orvalix::archive
