#pragma once
// The delta check: for many folders over one session, whether UIDVALIDITY
// changed, which UIDs arrived above the known one, and what became of the
// UIDs the caller holds: which are gone and what their flags are now.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imap/types.hpp"
#include "imap/uid_ranges.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {

struct DeltaCheckRequest {
  std::string folder;
  std::uint32_t last_uid = 0;
  std::uint32_t uidvalidity = 0;  // 0: none stored, nothing to compare
  // The lowest UID the caller holds of the folder; 0: none, and then the
  // held UIDs (stored_low..last_uid) are not checked.
  std::uint32_t stored_low = 0;
  // HIGHESTMODSEQ as of the caller's last check; 0: none, every held UID's
  // flags are asked for.
  std::uint64_t modseq = 0;

  // Object by key or an array of exactly three values. Throws json_read::Error.
  static DeltaCheckRequest from_json(const nlohmann::json& value);
};

// What became of the held UIDs. With `since_modseq` only the UIDs whose
// flags changed since the request's modseq are listed and `vanished` names
// the expunged ones (QRESYNC); otherwise `uids` is every UID of the window
// the server still has, so a held UID not in it is gone.
struct DeltaChanges {
  bool since_modseq = false;
  std::vector<UidRun> uids;
  std::vector<UidRun> seen;     // of `uids`, those with \Seen
  std::vector<UidRun> flagged;  // of `uids`, those with \Flagged
  std::vector<UidRun> draft;    // of `uids`, those with \Draft
  std::vector<UidRun> vanished;
};

struct DeltaCheckResult {
  std::string folder;
  std::uint32_t uidvalidity = 0;
  std::vector<std::uint32_t> new_uids;
  bool uidvalidity_changed = false;
  std::uint64_t highest_modseq = 0;  // from SELECT; 0 when the server names none
  // None when no UID was held, or the check failed (nothing to conclude).
  std::optional<DeltaChanges> changes;
};
OrderedJson to_json(const std::vector<DeltaCheckResult>& results);

// A folder whose SELECT fails is left out, one whose search fails answers no
// new UIDs. After a time limit the session is dropped (a late reply must not
// be read as the next folder's) and the remaining folders go on over a new
// one; when that cannot be opened they are left out. Only the first
// connection's failure fails the call (net::Failure).
std::vector<DeltaCheckResult> run_delta_check(const ImapConfig& config, const std::vector<DeltaCheckRequest>& folders);

}  // namespace orvalix::imap
