#pragma once
// Steps on a selected mailbox that the fetch, search and delta commands share:
// SELECT with the folder's status from its answer, UID SEARCH and UID FETCH
// with their responses collected.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "imap/session.hpp"
#include "imap/types.hpp"

namespace orvalix::imap {

// SELECT (read-write) of the folder, written as a quoted string. The status
// comes from the answer: UIDVALIDITY, UIDNEXT and HIGHESTMODSEQ codes, the
// EXISTS count. `unseen` stays 0: SELECT's [UNSEEN n] is the sequence number
// of the first unseen message, not a count. Throws Error with the cause.
asio::awaitable<ImapFolderStatus> select_mailbox(Session& session, std::string_view folder);

// The same under 30 s, as the commands word it: "SELECT {folder} failed: …"
// or the SELECT time-out text. Throws net::Failure.
asio::awaitable<ImapFolderStatus> select_folder(Session& session, const std::string& folder);

// UID SEARCH {criteria}: every number of the SEARCH responses up to the
// tagged completion, whatever its status. Throws Error with the cause.
asio::awaitable<std::set<std::uint32_t>> uid_search(Session& session, const std::string& criteria);

// The FETCH responses of one UID FETCH up to its tagged completion (whatever
// its status), with the texts of responses that did not parse.
struct FetchCollection {
  std::vector<FetchData> responses;
  std::vector<std::string> errors;
  Status completion = Status::Ok;
};
asio::awaitable<FetchCollection> uid_fetch(Session& session, const std::string& uid_set, const std::string& items);

// Parts of one FETCH response.
std::optional<std::uint32_t> fetch_uid(const FetchData& data);
// BODY[] (also with a partial origin, BODY[]<0>) or RFC822, unless NIL.
const Value* fetch_body(const FetchData& data);
struct FetchFlags {
  bool seen = false, flagged = false, draft = false;
};
FetchFlags fetch_flags(const FetchData& data);  // system flags as RFC 3501 writes them
std::optional<std::int64_t> fetch_internal_date(const FetchData& data);

// Runs a command's coroutine on an event loop of its own and returns its
// result (or rethrows its failure) once the loop has finished.
}  // namespace orvalix::imap
