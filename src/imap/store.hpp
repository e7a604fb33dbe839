#pragma once
// Changes to messages already on the server, addressed by UID in one folder:
// flags, moves and deletions. Each entry point opens its own connection,
// selects the folder, runs its steps under 30 s each and logs out; a failed
// step drops the connection without LOGOUT and throws net::Failure with the
// step's text ("{step} failed: {cause}" or its time-out text). An empty UID
// list succeeds at once, without connecting.
//
// What a server answers NO or BAD to is a failure, STORE and EXPUNGE
// included: a flag change or deletion that did not happen is never reported
// as done.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "imap/types.hpp"
#include "net/time_limit.hpp"  // net::Failure

namespace orvalix::imap {

// UID STORE {set} +FLAGS/-FLAGS (…). Flags as wire_flag takes them; a refused
// flag fails with "UID STORE failed: validate: …" before connecting.
void run_set_flags(const ImapConfig& config, std::string_view folder, std::span<const std::uint32_t> uids,
                   std::span<const std::string> flags, bool add);

// UID MOVE, tried first whatever the server announces. Refused (NO, BAD, a
// refused name, a broken exchange), the move is made of UID COPY, the
// deletion mark and the expunge of these UIDs; a failure there ends the call
// and nothing is undone. A destination the server says it does not have
// (NO [TRYCREATE]) is created and the move or copy tried once more. A UID MOVE that times out fails the call with its
// time-out text: its answer may still come, so the session is not reused.
void run_move_messages(const ImapConfig& config, std::string_view folder, std::span<const std::uint32_t> uids,
                       std::string_view destination);

// The deletion mark (UID STORE +FLAGS (\Deleted)) and the expunge. With
// UIDPLUS only these UIDs are expunged (UID EXPUNGE); without it the plain
// EXPUNGE also removes other messages of the folder that carry \Deleted.
void run_delete_messages(const ImapConfig& config, std::string_view folder, std::span<const std::uint32_t> uids);

}  // namespace orvalix::imap
