#include "imap/search.hpp"

#include <array>
#include <chrono>
#include <exception>

#include "imap/blocking.hpp"
#include "imap/client.hpp"
#include "imap/fetch.hpp"
#include "imap/flag_list.hpp"
#include "imap/mailbox.hpp"
#include "net/time_limit.hpp"
#include "base/log.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;
using net::Failure;

constexpr auto kSearchLimit = 60s;

OrderedJson uid_array(const std::vector<std::uint32_t>& uids) {
  OrderedJson j = OrderedJson::array();
  for (std::uint32_t uid : uids) j.push_back(uid);
  return j;
}

void check_date(const std::optional<std::string>& since_date) {
  if (since_date && !is_imap_date(*since_date)) {
    throw Failure("sinceDate must be an IMAP date such as 7-Mar-2025 (day-Mon-year), got: " + *since_date);
  }
}

asio::awaitable<std::set<std::uint32_t>> search_worded(Session& session, const std::string& criteria,
                                                       const std::string& failed) {
  try {
    co_return co_await uid_search(session, criteria);
  } catch (const Error& error) {
    throw Failure(failed + error.what());
  }
}

struct Searched {
  std::vector<std::uint32_t> uids;
  ImapFolderStatus status;
  std::string criterion;
};

// SELECT and UID SEARCH of the folder search.
asio::awaitable<Searched> select_and_search(Session& session, const std::string& folder,
                                            const std::optional<std::string>& since_date) {
  Searched out;
  out.status = co_await select_folder(session, folder);
  out.criterion = since_date ? "SINCE " + *since_date : "ALL";
  const std::string what = "UID SEARCH " + out.criterion + " " + folder;
  const std::string failed = what + " failed: ";
  std::set<std::uint32_t> found = co_await net::within(kSearchLimit, what, search_worded(session, out.criterion, failed));
  out.uids.assign(found.begin(), found.end());
  co_return out;
}

asio::awaitable<ImapFolderSearchResult> search_folder_command(ImapConfig config, std::string folder,
                                                              std::optional<std::string> since_date) {
  Session session = co_await connect(config);
  std::exception_ptr failure;
  ImapFolderSearchResult result;
  try {
    Searched searched = co_await select_and_search(session, folder, since_date);
    log::record(kLogTarget, log::Level::Info, [&] {
      return "IMAP search_folder " + folder + ": " + std::to_string(searched.uids.size()) +
             " UIDs found (search=" + searched.criterion + "), uidvalidity=" +
             std::to_string(searched.status.uidvalidity);
    });
    result.uids = std::move(searched.uids);
    result.folder_status = searched.status;
  } catch (...) {
    failure = std::current_exception();
  }
  // A refused step is logged out too; one that timed out or broke off is
  // passed over by logout, so the answer is not held for the LOGOUT wait.
  co_await logout(session);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

asio::awaitable<ImapFolderSyncResult> sync_on_session(Session& session, const std::string& folder,
                                                      std::uint32_t batch_size,
                                                      const std::optional<std::string>& since_date) {
  Searched searched = co_await select_and_search(session, folder, since_date);
  log::record(kLogTarget, log::Level::Info, [&] {
    return "IMAP sync_folder " + folder + ": " + std::to_string(searched.uids.size()) +
           " UIDs found (search=" + searched.criterion + "), uidvalidity=" +
           std::to_string(searched.status.uidvalidity) + ", batch_size=" + std::to_string(batch_size);
  });
  ImapFolderSyncResult result;
  result.folder_status = searched.status;
  result.uids = std::move(searched.uids);
  if (result.uids.empty()) co_return result;
  for (std::size_t at = 0; at < result.uids.size(); at += batch_size) {
    std::vector<std::uint32_t> batch(result.uids.begin() + static_cast<std::ptrdiff_t>(at),
                                     result.uids.begin() +
                                         static_cast<std::ptrdiff_t>(std::min<std::size_t>(at + batch_size, result.uids.size())));
    const std::string uid_set = uid_set_text(batch);
    FetchCollection collection = co_await fetch_batch(session, folder, uid_set);
    BatchOutcome outcome = parse_fetch_batch(collection, folder, BatchVoice::SyncFolder);
    for (ImapMessage& m : outcome.messages) result.messages.push_back(std::move(m));
  }
  log::record(kLogTarget, log::Level::Info, [&] {
    return "IMAP sync_folder " + folder + ": fetched " + std::to_string(result.messages.size()) + " messages";
  });
  co_return result;
}

asio::awaitable<ImapFolderSyncResult> sync_folder_command(ImapConfig config, std::string folder,
                                                          std::uint32_t batch_size,
                                                          std::optional<std::string> since_date) {
  Session session = co_await connect(config);
  std::exception_ptr failure;
  ImapFolderSyncResult result;
  try {
    result = co_await sync_on_session(session, folder, batch_size, since_date);
  } catch (...) {
    failure = std::current_exception();
  }
  // A refused step is logged out too; one that timed out or broke off is
  // passed over by logout, so the answer is not held for the LOGOUT wait.
  co_await logout(session);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

// The two UID listings: a failed step closes the connection without LOGOUT.
asio::awaitable<std::vector<std::uint32_t>> uid_listing_command(ImapConfig config, std::string folder,
                                                                std::optional<std::uint32_t> since_uid) {
  Session session = co_await connect(config);
  co_await select_folder(session, folder);
  std::vector<std::uint32_t> uids;
  if (!since_uid) {
    const std::string criterion = "ALL";
    const std::string failed = "UID SEARCH ALL failed: ";
    std::set<std::uint32_t> found =
        co_await net::within(kSearchLimit, "UID SEARCH ALL", search_worded(session, criterion, failed));
    uids.assign(found.begin(), found.end());
  } else if (*since_uid != UINT32_MAX) {  // nothing can lie above the highest UID
    const std::string criterion = new_uid_criterion(*since_uid);
    const std::string failed = "UID SEARCH failed: ";
    std::set<std::uint32_t> found =
        co_await net::within(kSearchLimit, "UID SEARCH", search_worded(session, criterion, failed));
    uids = select_new_uids(found, *since_uid);
  }
  co_await logout(session);
  co_return uids;
}

}  // namespace

OrderedJson to_json(const ImapFolderSearchResult& result) {
  OrderedJson j = OrderedJson::object();
  j["uids"] = uid_array(result.uids);
  j["folder_status"] = to_json(result.folder_status);
  return j;
}

OrderedJson to_json(const ImapFolderSyncResult& result) {
  OrderedJson j = OrderedJson::object();
  j["uids"] = uid_array(result.uids);
  OrderedJson messages = OrderedJson::array();
  for (const auto& m : result.messages) messages.push_back(to_json(m));
  j["messages"] = std::move(messages);
  j["folder_status"] = to_json(result.folder_status);
  return j;
}

bool is_imap_date(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::size_t dash = text.find('-');
  if (dash == std::string_view::npos || dash < 1 || dash > 2) return false;
  auto digits = [](std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
    }
    return true;
  };
  std::string_view day = text.substr(0, dash);
  if (!digits(day)) return false;
  int day_number = std::stoi(std::string(day));
  if (day_number < 1 || day_number > 31) return false;
  std::string_view rest = text.substr(dash + 1);
  if (rest.size() != 8 || rest[3] != '-') return false;
  bool month_ok = false;
  for (auto month : kMonths) month_ok = month_ok || rest.substr(0, 3) == month;
  return month_ok && digits(rest.substr(4));
}

std::string new_uid_criterion(std::uint32_t since_uid) {
  return "UID " + std::to_string(static_cast<std::uint32_t>(since_uid + 1u)) + ":*";
}

std::vector<std::uint32_t> select_new_uids(const std::set<std::uint32_t>& found, std::uint32_t since_uid) {
  return std::vector<std::uint32_t>(found.upper_bound(since_uid), found.end());
}

ImapFolderSearchResult run_search_folder(const ImapConfig& config, const std::string& folder,
                                         const std::optional<std::string>& since_date) {
  check_date(since_date);
  return run_on_own_loop(search_folder_command(config, folder, since_date));
}

ImapFolderSyncResult run_sync_folder(const ImapConfig& config, const std::string& folder, std::uint32_t batch_size,
                                     const std::optional<std::string>& since_date) {
  if (batch_size == 0) throw Failure("batchSize must be at least 1");
  check_date(since_date);
  return run_on_own_loop(sync_folder_command(config, folder, batch_size, since_date));
}

std::vector<std::uint32_t> run_search_all_uids(const ImapConfig& config, const std::string& folder) {
  return run_on_own_loop(uid_listing_command(config, folder, std::nullopt));
}

std::vector<std::uint32_t> run_fetch_new_uids(const ImapConfig& config, const std::string& folder,
                                              std::uint32_t since_uid) {
  return run_on_own_loop(uid_listing_command(config, folder, since_uid));
}

}  // namespace orvalix::imap
