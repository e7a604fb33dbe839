#pragma once
// Preparing the message bytes for DATA: every line ending made CR LF, the Bcc
// field left out of the top header block, and the protocol's dot-stuffing
// with the end-of-data line.
#include <string>
#include <string_view>

namespace orvalix::smtp {

// Every line ending (CR LF, a bare LF, a bare CR) as CR LF. DATA may carry no
// other: servers differ on where a bare LF or CR ends a line, so "\n.\r\n"
// ends the data early on some and the bytes after it are read as commands.
// The envelope and the Bcc removal work on this form too, so they see the
// same header lines the server will.
std::string to_crlf(std::string_view message);

// Every top-level header line named "Bcc" (any case) and its continuation
// lines (starting with a space or tab) removed; all other bytes unchanged.
std::string strip_bcc(std::string_view message);

// The line endings made CR LF (as to_crlf), a "." doubled at the start of
// every line (RFC 5321 §4.5.2), a CR LF added when the data does not end
// with one, then ".\r\n".
std::string dot_stuff(std::string_view data);

}  // namespace orvalix::smtp
