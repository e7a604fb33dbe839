#pragma once
// UID sets as runs of consecutive UIDs: how the delta check hands a folder's
// present, changed and vanished UIDs to the page without one number per
// message. Pure: no I/O.
#include <cstdint>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalix::imap {

using UidRun = std::pair<std::uint32_t, std::uint32_t>;  // first and last UID, both included

// The runs of a set, ascending.
std::vector<UidRun> runs_of(const std::set<std::uint32_t>& uids);

// The UIDs of an IMAP sequence set ("1:3,7,9:8") as runs, clipped to
// [low, high], sorted and merged. "*" stands for `high`. Throws
// std::invalid_argument for text that is no sequence set.
std::vector<UidRun> parse_uid_runs(std::string_view set, std::uint32_t low, std::uint32_t high);

}  // namespace orvalix::imap
