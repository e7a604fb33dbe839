#pragma once
// One fetched message into an ImapMessage, with GMime as the MIME parser.
// Pure apart from its log lines.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "imap/types.hpp"

namespace orvalix::imap {

struct FetchedMessage {
  std::string_view raw;  // BODY[] as the server returned it
  std::uint32_t uid = 0;
  std::string_view folder;
  bool is_read = false;
  bool is_starred = false;
  bool is_draft = false;
  std::optional<std::int64_t> internal_date;  // Unix seconds
};

// The body text of a message whose only text and HTML parts lie nested
// deeper than the parser walks (64 levels of multiparts).
inline constexpr std::string_view kTooDeepBody =
    "This message is nested more than 64 levels deep; its content is not shown.";

// The record, or the text "Failed to parse MIME message".
std::variant<ImapMessage, std::string> parse_message(const FetchedMessage& fetched);

// Preview of a body text: every Unicode White_Space character becomes one
// space, both ends trimmed, at most 200 characters then "...".
std::string make_snippet(std::string_view body_text);

// Part index (depth-first, the message's own top part is 0) → IMAP section.
// Only leaves have entries; a nested message is a leaf.
std::map<std::size_t, std::string> build_imap_section_map(std::string_view raw);

// The content of the leaf part whose IMAP section is exactly `section`: a
// part's bytes after transfer decoding only (no charset conversion), a
// nested message as its bytes.
enum class PartMiss { Unparsable, NoSuchSection };
std::variant<std::string, PartMiss> decoded_part(std::string_view raw, std::string_view section);

}  // namespace orvalix::imap
