#include "archive/verification.hpp"

#include <cctype>
#include <set>

#include "archive/codec.hpp"
#include "archive/formats.hpp"
#include "archive/index_cursor.hpp"

namespace orvalix::archive {

Verification verify_entries(const ArchiveReader& r, const ArchiveReader::Contents& c, ZipAccess& m) {
  Verification v;
  std::set<std::string> missing;
  for (const auto& [path, digest] : c.checksums) {
    std::optional<std::string> bytes;
    try {
      bytes = r.read(path);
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
  IndexCursor cursor(m);
  std::string text;
  while (text.clear(), cursor.next(&text)) {
    const OrderedJson rec = parse_entry_json(text, "index/messages.json");
    if (!rec.is_object()) continue;
    if (rec.contains("emlPath") && rec["emlPath"].is_string()) require(rec["emlPath"]);
    if (rec.contains("attachments") && rec["attachments"].is_array()) {
      for (const auto& a : rec["attachments"]) {
        if (a.is_object() && a.contains("archivePath") && a["archivePath"].is_string()) require(a["archivePath"]);
      }
    }
  }
  v.missing.assign(missing.begin(), missing.end());
  v.valid = v.corrupted.empty() && v.missing.empty();
  return v;
}
}  // namespace orvalix::archive
