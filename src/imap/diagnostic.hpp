#pragma once
// The raw fetch diagnostic: LOGIN, SELECT and UID FETCH (UID FLAGS) played
// line by line on a fresh connection; the server's answers come back as one
// transcript, uninterpreted.
#include <string>

#include "imap/types.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {

// Refuses (net::Failure, before connecting) a user name, password or folder
// holding CR, LF or NUL and a UID range with anything but digits, "*", ":" and ",".
std::string run_raw_fetch_diagnostic(const ImapConfig& config, const std::string& folder,
                                     const std::string& uid_range);

}  // namespace orvalix::imap
