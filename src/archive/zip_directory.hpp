#pragma once
// The central directory as the reader walks it itself: where it is, a name
// table over its records, and the refusals of unsafe or repeated names.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/zip_view.hpp"

namespace orvalix::archive {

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
std::optional<EntryRecord> parse_record(std::string_view record);

// Where the central directory is and how many records it holds.
struct Directory {
  std::uint64_t at = 0, size = 0, entries = 0;
};

// Scans the central directory into a name table, refusing the names
// libzip's path refuses: of an unsafe name and a second use of one, the
// first in the directory. nullopt for a directory it does not
// take on (counts or bounds that do not hold, a bad signature, a saturated
// field with no ZIP64 value): libzip opens those and says what is wrong.
std::optional<std::pair<Directory, NameTable>> scan_directory(View& v);

// libzip refuses a name given twice without saying which: find it in the
// (classic) central directory, to name it in the refusal.
std::optional<std::string> first_repeated_name(int fd, const View& v);

}  // namespace orvalix::archive
