#pragma once
// A folder made on demand. A server that refuses to store into a folder it
// does not have says so with NO [TRYCREATE] (RFC 3501 §6.3.11, §6.4.7); the
// client may then create the folder and try once more. The role folders the
// pages write into (Drafts, Junk, Archive, Trash, Sent) are missing on a
// fresh server until someone makes them, and a draft or a spam report must
// not fail for that alone.
#include <string>

#include "imap/response.hpp"
#include "imap/session.hpp"

namespace orvalix::imap {

// Pure: the completion refuses only because the target folder is missing.
bool asks_to_create(const StatusResponse& completion);

// CREATE {folder} under 30 s; a refusal or broken exchange throws
// net::Failure "CREATE {folder} failed: {cause}" (or its time-out text).
asio::awaitable<void> create_mailbox(Session& session, const std::string& folder);

}  // namespace orvalix::imap
