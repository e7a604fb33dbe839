#pragma once
// Preparing the message bytes for DATA: the Bcc field left out of the top
// header block, and the protocol's dot-stuffing with the end-of-data line.
#include <string>
#include <string_view>

namespace orvalix::smtp {

// Every top-level header line named "Bcc" (any case) and its continuation
// lines (starting with a space or tab) removed; all other bytes unchanged.
std::string strip_bcc(std::string_view message);

// A "." doubled at the start of every line (RFC 5321 §4.5.2), a CR LF added
// when the data does not end with one, then ".\r\n".
std::string dot_stuff(std::string_view data);

}  // namespace orvalix::smtp
