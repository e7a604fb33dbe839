#pragma once
// Stores one complete message in a folder with APPEND: connect, decode the
// pages' base64url text ("base64url decode failed: …"), then one APPEND
// exchange under 120 s ("APPEND failed: …", "APPEND timed out after 120s …"),
// then LOGOUT. No folder is selected and no internal date is sent. Throws
// net::Failure; the connection is dropped without LOGOUT after a failure.
#include <optional>
#include <string>
#include <string_view>

#include "imap/types.hpp"
#include "net/time_limit.hpp"  // net::Failure

namespace orvalix::imap {

// `flags`: one parenthesised flag list, "(\Seen)"; each flag is checked as
// wire_flag does and the list is written anew, so a refused text fails with
// "APPEND failed: validate: …" before anything is sent. Absent: no flag list.
void run_append_message(const ImapConfig& config, std::string_view folder, const std::optional<std::string>& flags,
                        std::string_view raw_message);

}  // namespace orvalix::imap
