#pragma once
// The delta check: for many folders over one session, whether UIDVALIDITY
// changed and which UIDs arrived above the known one.
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "imap/types.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {

struct DeltaCheckRequest {
  std::string folder;
  std::uint32_t last_uid = 0;
  std::uint32_t uidvalidity = 0;  // 0: none stored, nothing to compare

  // Object by key or an array of exactly three values. Throws json_read::Error.
  static DeltaCheckRequest from_json(const nlohmann::json& value);
};

struct DeltaCheckResult {
  std::string folder;
  std::uint32_t uidvalidity = 0;
  std::vector<std::uint32_t> new_uids;
  bool uidvalidity_changed = false;
};
OrderedJson to_json(const std::vector<DeltaCheckResult>& results);

// A folder whose SELECT fails is left out, one whose search fails answers no
// new UIDs. After a time limit the session is dropped (a late reply must not
// be read as the next folder's) and the remaining folders go on over a new
// one; when that cannot be opened they are left out. Only the first
// connection's failure fails the call (net::Failure).
std::vector<DeltaCheckResult> run_delta_check(const ImapConfig& config, const std::vector<DeltaCheckRequest>& folders);

}  // namespace orvalix::imap
