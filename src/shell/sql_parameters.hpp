#pragma once
// A statement's "$k" parameters in SQLite's "?k" form. SQLite finds a named
// parameter by walking the statement's list of names, once per occurrence
// when it prepares and once per index when its name is asked for, so a
// statement with thousands of "$k" (one multi-row insert) costs time in the
// square of their number; a "?k" takes index k at once, and its value is
// values[k-1] without asking its name. When the numbers run 1, 2, 3, ... in
// the text's order, as a multi-row insert's do, each becomes a bare "?"
// (which SQLite numbers the same way): compiling a "?k" of more than one
// digit still walks that list once per parameter, a bare "?" does not.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvalix::shell::sql {

// The text with each "$k" (1 <= k <= max_number, no leading zero) turned into
// "?k" (or "?" padded with blanks, when they run 1, 2, 3, ...), when those
// are the text's only parameters; nullopt when it has none,
// or any other kind ("?", ":name", "$name", "$k" run on into a name). Quoted
// strings and identifiers, bracketed identifiers and comments are left as
// they are. The result has the same length, so SQLite's offsets agree.
std::optional<std::string> positional_parameters(std::string_view query, std::size_t max_number);

}  // namespace orvalix::shell::sql
