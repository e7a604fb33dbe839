#pragma once
// Stores one complete message in a folder with APPEND: connect, decode the
// pages' base64url text ("base64url decode failed: …"), then one APPEND
// exchange under 120 s ("APPEND failed: …", "APPEND timed out after 120s …"),
// then LOGOUT. No folder is selected and no internal date is sent. Throws
// net::Failure; the connection is dropped without LOGOUT after a failure.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imap/response.hpp"
#include "imap/types.hpp"
#include "net/time_limit.hpp"  // net::Failure

namespace orvalix::imap {

// Where a server with UIDPLUS (RFC 4315) says it stored the message.
struct AppendUid {
  std::uint32_t uid = 0;
  std::uint32_t uidvalidity = 0;
  bool operator==(const AppendUid&) const = default;
};

// Pure: the [APPENDUID uidvalidity uid] code of an OK completion. None for
// any other completion or code, and for arguments that are not exactly two
// non-zero 32-bit decimals (a UID set, as MULTIAPPEND answers, names no one
// message).
std::optional<AppendUid> append_uid_of(const StatusResponse& completion);

OrderedJson to_json(const std::optional<AppendUid>& stored);  // {uid, uidvalidity} or null

// `flags`: one parenthesised flag list, "(\Seen)"; each flag is checked as
// wire_flag does and the list is written anew, so a refused text fails with
// "APPEND failed: validate: …" before anything is sent. Absent: no flag list.
// Answers where the server stored the message, when it says so.
std::optional<AppendUid> run_append_message(const ImapConfig& config, std::string_view folder, const std::optional<std::string>& flags,
                        std::string_view raw_message);

}  // namespace orvalix::imap
