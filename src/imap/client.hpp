#pragma once
// Connecting, authenticating and the folder operations, each step under its
// own limit. Every failure is a net::Failure whose text is the command's
// failure text as the user sees it.
#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "imap/session.hpp"
#include "imap/types.hpp"
#include "net/connector.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {

inline constexpr std::string_view kLogTarget = "app_lib::imap::client";

// An authenticated session within 60 s overall (30 s per inner step).
asio::awaitable<Session> connect(const ImapConfig& config);

// Pieces of connect, also used by the raw line paths.
asio::awaitable<net::Stream> connect_stream(const ImapConfig& config);    // "tls" and "none"
asio::awaitable<net::Stream> connect_starttls(const ImapConfig& config);  // "starttls"
asio::awaitable<void> authenticate(Session& session, const ImapConfig& config);

// The XOAUTH2 initial response: "user={u}\x01auth=Bearer {t}\x01\x01".
std::string xoauth2_payload(std::string_view user, std::string_view token);

// LIST "" * with STATUS (MESSAGES UNSEEN) per folder under 30 s each: 0/0
// where the server refuses it; its time-out ("STATUS {folder} timed out
// after 30s …") or a broken exchange ("STATUS {folder} failed: {cause}")
// fails the listing. All the STATUS replies together have 120 s plus 5 s per
// listed folder; past that the listing fails naming the folder it waited on
// ("IMAP folder listing at STATUS {folder} ({k} of {n} folders answered)
// timed out after {N}s …").
asio::awaitable<std::vector<ImapFolder>> list_folders(Session& session);
// The number of LIST entries, unreadable ones counted.
asio::awaitable<std::uint32_t> test_connection(Session& session);
// STATUS folder (UIDVALIDITY UIDNEXT MESSAGES UNSEEN).
asio::awaitable<ImapFolderStatus> folder_status(Session& session, std::string_view folder);
// LOGOUT under 30 s, or until `deadline` when that comes first; its outcome
// is ignored. A session out of step (Session::in_step) is not logged out at
// all: the command answers at once and the connection closes as it is dropped.
asio::awaitable<void> logout(Session& session);
asio::awaitable<void> logout(Session& session, std::chrono::steady_clock::time_point deadline);

// The folder's own name: the part of `path` after the last delimiter.
std::string leaf_name(std::string_view path, std::string_view delimiter);

// Blocking entry points of the commands: each runs its own event loop and
// connection, closed before it returns. Throw net::Failure.
std::vector<ImapFolder> run_list_folders(const ImapConfig& config);
std::string run_test_connection(const ImapConfig& config);
ImapFolderStatus run_get_folder_status(const ImapConfig& config, std::string_view folder);

}  // namespace orvalix::imap
