/*
 * Locates the central directory from the end of the archive, walks its records once and builds the
 * table that name lookups use. scan_directory() calls find_directory() for the bounds, puts each
 * record through parse_record() and the name checks, then groups the table and looks for repeated
 * names. Two kinds of failure are kept apart: nullopt hands the archive to libzip, while an unsafe
 * or repeated name is thrown as a refusal. Record places are offsets from the start of the
 * directory.
 */
#include "archive/zip_directory.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <set>

#include "archive/entry_names.hpp"
#include "archive/formats.hpp"

namespace orvalix::archive {

namespace {

// The classic end record, or the ZIP64 one it points at; nullopt for what
// this reader leaves to libzip (several disks, bounds that do not hold).
std::optional<Directory> find_directory(View& v) {
  if (v.size < 22) return std::nullopt;
  // 22 bytes of end record plus the longest comment, 65535, so a record that ends the file lies
  // within this tail.
  const std::size_t tail_len = std::size_t(std::min<std::uint64_t>(v.size, 65557));
  std::string tail(tail_len, '\0');
  if (!v.direct(tail.data(), tail_len, v.size - tail_len)) return std::nullopt;
  const std::size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return std::nullopt;
  // The record's comment must run exactly to the end of the file; other bytes after it leave the
  // archive to libzip.
  if (eocd + 22 + u16(tail, eocd + 20) != tail.size()) return std::nullopt;
  std::uint64_t end_at = v.size - tail_len + eocd;
  Directory d;
  std::uint64_t on_disk = u16(tail, eocd + 8);
  std::uint32_t disk = u16(tail, eocd + 4), cd_disk = u16(tail, eocd + 6);
  d.entries = u16(tail, eocd + 10);
  d.size = u32(tail, eocd + 12);
  d.at = u32(tail, eocd + 16);
  // The ZIP64 locator, when present, is the 20 bytes just before the end record; the values of the
  // record it points at replace the classic ones.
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
  // d.at is compared before it is subtracted, so nothing wraps. Each record takes at least 46
  // bytes, so 100 bytes of directory can hold at most 2; this also bounds what the table reserves.
  // The 32-bit limit on the size lets the table keep record places in 32 bits.
  if (disk != 0 || cd_disk != 0 || on_disk != d.entries || d.at > end_at || d.size > end_at - d.at ||
      d.size > 0xFFFFFFFF || d.entries > d.size / 46)
    return std::nullopt;
  return d;
}

}  // namespace

std::optional<std::string> first_repeated_name(int fd, const View& v) {
  const std::size_t tail_len = std::size_t(std::min<std::uint64_t>(v.size, 65557));
  const std::string tail = view_bytes(fd, v, v.size - tail_len, tail_len);
  const std::size_t eocd = tail.rfind(std::string_view("PK\x05\x06", 4));
  if (eocd == std::string::npos || eocd + 22 > tail.size()) return std::nullopt;
  const std::uint32_t cd_size = u32(tail, eocd + 12), cd_at = u32(tail, eocd + 16);
  // view_bytes() gives an empty string for bounds outside the view or a failed read, and the loop
  // then finds nothing.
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
        // The ZIP64 field holds values only for the saturated fields, in a fixed order, so each
        // take() uses up what it reads. With size and local_at saturated but not packed, the first
        // 8 bytes are the size and the next 8 the offset.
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
      // Noted and not thrown yet: a fault in a later record still sends the directory to libzip,
      // and a name repeated earlier is refused first.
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
  // The records must fill the directory exactly; left-over bytes mean the entry count does not
  // fit.
  if (p != dir->size) return std::nullopt;

  // Has to come before each_equal_key() and find(), which walk the buckets it lays out.
  out.build();
  out.each_equal_key([&](std::uint32_t earlier, std::uint32_t later) {
    // Pairs come bucket by bucket, not in directory order, so the smallest later place is kept,
    // and a pair that cannot beat it is dropped before its names are read.
    if (repeated && repeated->first <= later) return;
    const std::string name = name_at(later);
    if (name_at(earlier) == name) repeated.emplace(later, name);
  });
  // The first refusal in directory order, as a check entry by entry gives.
  if (repeated && (!unsafe || repeated->first < unsafe_at)) fail_format(unsafe_entry_text(repeated->second));
  if (unsafe) fail_format(*unsafe);
  return std::make_pair(*dir, std::move(out));
}

}  // namespace orvalix::archive
