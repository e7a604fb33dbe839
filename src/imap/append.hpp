#pragma once
// Stores one complete message in a folder with APPEND: connect, decode the
// pages' base64url text ("base64url decode failed: …"), then one APPEND
// exchange under 120 s ("APPEND failed: …", "APPEND timed out after 120s …"),
// then LOGOUT. A folder the server says it does not have (NO [TRYCREATE]) is
// created ("CREATE {folder} failed: …") and the APPEND made once more. No folder is selected and no internal date is sent. Throws
// net::Failure; the connection is dropped without LOGOUT after a failure.
#include <cstdint>
#include <functional>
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

// Many messages into one folder over one connection (a restore): `next(i)`
// gives message i, in order; `done(i, ...)` hears where it was stored or
// why not. Each APPEND has its own 120 s limit. A message the server
// refuses (NO, BAD), whose flags do not validate or that `next` cannot give
// (its exception's text) fails alone and the next one goes on; a broken
// exchange throws net::Failure, and messages from the one it broke on have
// no answer (the caller gives them that text). Connecting fails as the
// other commands do. Bytes are sent as given; nothing is decoded.
struct AppendItem {
  std::optional<std::string> flags;       // as for run_append_message
  std::optional<std::int64_t> date_ms;   // the internal date; none: the server's time
  std::string message;
};
struct AppendOutcome {
  std::optional<AppendUid> stored;
  std::optional<std::string> error;  // set when the message was not stored
};
void run_append_batch(const ImapConfig& config, std::string_view folder, std::size_t count,
                      const std::function<AppendItem(std::size_t)>& next,
                      const std::function<void(std::size_t, AppendOutcome)>& done);

// Pure: the date-time of an APPEND ("05-Jan-2024 13:04:05 +0000", UTC) for
// Unix milliseconds, rounded down to the second.
std::string append_date_time(std::int64_t unix_ms);

}  // namespace orvalix::imap
