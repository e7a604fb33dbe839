#pragma once
// Fetching messages: the batch fetch (library path with the raw line path as
// its fallback), one message parsed or as text, one attachment's bytes.
// Blocking entry points run their own event loop and connection, closed
// before they return; failures are net::Failure with the command's text.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <asio/awaitable.hpp>

#include "imap/mailbox.hpp"
#include "imap/raw_line.hpp"
#include "imap/session.hpp"
#include "imap/types.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {

struct ImapFetchResult {
  std::vector<ImapMessage> messages;
  ImapFolderStatus folder_status;
};
OrderedJson to_json(const ImapFetchResult& result);

// The library path's signal that the raw path should try: responses came
// for a folder that holds messages, but none of them could be used.
inline constexpr std::string_view kLibraryFetchEmpty = "LIBRARY_FETCH_EMPTY:";

// One message as the raw path read it.
struct RawFetchedMessage {
  std::uint32_t uid = 0;
  bool is_read = false, is_starred = false, is_draft = false;
  std::optional<std::int64_t> internal_date;
  std::string raw;
};

// The raw UID FETCH's reading loop up to the tagged completion of `tag`.
// Throws net::Failure ("FETCH timeout", "Connection closed during FETCH", …).
asio::awaitable<std::vector<RawFetchedMessage>> raw_parse_fetch_responses(RawReader& reader, std::string_view tag);

// The library path: throws net::Failure, whose text starts with
// kLibraryFetchEmpty for the fallback.
asio::awaitable<ImapFetchResult> fetch_messages(const ImapConfig& config, const std::string& folder,
                                                const std::string& uid_set);
// The raw line path on a connection of its own.
asio::awaitable<ImapFetchResult> raw_fetch_messages(const ImapConfig& config, const std::string& folder,
                                                    const std::string& uid_set);

// One batch of UID FETCH (UID FLAGS INTERNALDATE BODY.PEEK[]) under 120 s:
// "UID FETCH {folder} uids={set} failed: …" or the time-out text.
asio::awaitable<FetchCollection> fetch_batch(Session& session, const std::string& folder, const std::string& uid_set);

// The collected responses into messages, skipping (with a warn line each)
// stream errors, responses without UID or body, and unparsable messages.
// The two commands word their log lines each in their own way.
enum class BatchVoice { FetchMessages, SyncFolder };
struct BatchOutcome {
  std::vector<ImapMessage> messages;
  std::size_t retained = 0;  // responses that were readable
};
BatchOutcome parse_fetch_batch(const FetchCollection& collection, const std::string& folder, BatchVoice voice);

// The message bytes of a single-message fetch: the response whose UID is the
// one asked for and that carries the body; unsolicited responses (flag
// updates without UID or body) are passed over.
struct SingleFetch {
  std::string body;
  bool is_read = false, is_starred = false, is_draft = false;
};
enum class SingleMiss { NoResponse, NoBody };
std::variant<SingleFetch, SingleMiss> pick_single(const std::vector<FetchData>& responses, std::uint32_t uid);

// The raw bytes of a message (kept intact; the command turns them into text).
std::string run_fetch_raw_message_bytes(const ImapConfig& config, const std::string& folder, std::uint32_t uid);
// The bytes as text, invalid UTF-8 replaced by U+FFFD.
std::string run_fetch_raw_message(const ImapConfig& config, const std::string& folder, std::uint32_t uid);
ImapMessage run_fetch_message_body(const ImapConfig& config, const std::string& folder, std::uint32_t uid);
// The part's transfer-decoded bytes (no charset conversion), standard base64.
std::string run_fetch_attachment(const ImapConfig& config, const std::string& folder, std::uint32_t uid,
                                 const std::string& part_id);
// UIDs in order cut into batches of at most `max_count` UIDs and, where the
// sizes allow, `max_bytes` (a message larger than that goes alone); a UID
// without a known size counts as 0. Pure.
std::vector<std::vector<std::uint32_t>> plan_batches(std::span<const std::uint32_t> uids,
                                                     const std::map<std::uint32_t, std::uint64_t>& sizes,
                                                     std::size_t max_count, std::uint64_t max_bytes);

// Each of `uids` whole and unchanged (BODY.PEEK[]) over one connection,
// at most `batch` UIDs and about 32 MiB per UID FETCH (sizes asked first); `each` hears every UID in the order given,
// with its bytes or null when the server sent none (expunged meanwhile).
// A batch is held in memory only until `each` has seen it.
void run_fetch_raw_batches(const ImapConfig& config, const std::string& folder, std::span<const std::uint32_t> uids,
                           std::size_t batch, const std::function<void(std::uint32_t, std::string*)>& each);
// "No UIDs provided" before connecting; the raw path when the library path signals.
ImapFetchResult run_fetch_messages(const ImapConfig& config, const std::string& folder,
                                   const std::vector<std::uint32_t>& uids);

}  // namespace orvalix::imap
