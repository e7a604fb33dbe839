#pragma once
// The raw path's line parsers (see raw_line.hpp): pure, and they never fail:
// what they cannot read is absent.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orvalix::imap {

// The digits after the first "UID ".
std::optional<std::uint32_t> extract_fetch_uid(std::string_view line);
// N of a line ending in "{N}" (trailing whitespace allowed); "{N+}" is absent.
std::optional<std::uint64_t> extract_literal_size(std::string_view line);
// INTERNALDATE "d-Mon-yyyy hh:mm:ss +zzzz" as Unix seconds.
std::optional<std::int64_t> extract_internal_date(std::string_view line);
// The date text alone (what sits between the quotes), as Unix seconds.
std::optional<std::int64_t> parse_internal_date(std::string_view date);
// "* {n} {keyword}", surrounding whitespace allowed.
std::optional<std::uint32_t> parse_untagged_number(std::string_view line, std::string_view keyword);
// "[{key} {n}]" anywhere in the line.
std::optional<std::uint32_t> extract_bracket_number(std::string_view line, std::string_view key);
// The text inside "FLAGS (…)", empty when there is none.
std::string extract_flags_from_fetch(std::string_view line);

// An IMAP quoted string, or nullopt for a value holding CR, LF or NUL (which
// no quoted string can carry).
std::optional<std::string> raw_quoted(std::string_view value);

}  // namespace orvalix::imap
