#pragma once
// Listing a folder's messages by UID: the folder search (all, or since a
// date) with the folder's status, the folder sync that fetches what it found
// in batches, and the two UID listings. Blocking entry points run their own
// event loop and connection; failures are net::Failure with the command's text.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "imap/types.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {

struct ImapFolderSearchResult {
  std::vector<std::uint32_t> uids;
  ImapFolderStatus folder_status;
};
struct ImapFolderSyncResult {
  std::vector<std::uint32_t> uids;
  std::vector<ImapMessage> messages;
  ImapFolderStatus folder_status;
};
OrderedJson to_json(const ImapFolderSearchResult& result);
OrderedJson to_json(const ImapFolderSyncResult& result);

// An IMAP date: day (one or two digits), English three-letter month, four-digit year.
bool is_imap_date(std::string_view text);

// The search criterion of a new-UID check: "UID {since+1}:*". A UID set, not
// a sequence set, so expunges before the known UID do not shift it.
std::string new_uid_criterion(std::uint32_t since_uid);
// The UIDs strictly above since_uid, ascending.
std::vector<std::uint32_t> select_new_uids(const std::set<std::uint32_t>& found, std::uint32_t since_uid);

// "sinceDate must be …" for a date that is not an IMAP date, before connecting.
ImapFolderSearchResult run_search_folder(const ImapConfig& config, const std::string& folder,
                                         const std::optional<std::string>& since_date);
// "batchSize must be at least 1" for 0, before connecting.
ImapFolderSyncResult run_sync_folder(const ImapConfig& config, const std::string& folder, std::uint32_t batch_size,
                                     const std::optional<std::string>& since_date);
std::vector<std::uint32_t> run_search_all_uids(const ImapConfig& config, const std::string& folder);
std::vector<std::uint32_t> run_fetch_new_uids(const ImapConfig& config, const std::string& folder,
                                              std::uint32_t since_uid);

}  // namespace orvalix::imap
