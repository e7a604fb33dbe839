#pragma once
// The texts of the write commands that come from the pages' values: UID sets,
// flags and flag lists. Every flag is checked here, so nothing that could end
// or extend a command line reaches the writer as an atom. Pure.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::imap {

// "7,3,7", "1:20,25", "9:7": decimal, in the order given, repeats kept; a
// run that goes up or down by one is written as a range of its ends.
std::string uid_set_text(std::span<const std::uint32_t> uids);

// Servers refuse command lines past a length of their own (Dovecot's is
// 64 KiB); a set of at most this many bytes leaves room for any command
// around it.
inline constexpr std::size_t kUidSetLimit = 8000;

// The same set as uid_set_text, in as few parts as keep each within `limit`
// bytes, for one command each; a run is never split. None for no UIDs.
std::vector<std::string> uid_set_texts(std::span<const std::uint32_t> uids, std::size_t limit = kUidSetLimit);

// One flag as it goes on the wire. A system flag (Seen, Answered, Flagged,
// Deleted, Draft) is recognised in any case, with or without its backslash,
// and written in its usual spelling (\Seen); any other name is a keyword and
// stays as it is ($Junk). Throws ValidationError ("invalid flag: …") for an
// empty name, a backslash before anything but a system flag (\Recent
// included: no client may set it), and a keyword holding a control, a space,
// a non-ASCII byte or one of ( ) { % * " \ ].
std::string wire_flag(std::string_view name);

// "(\Seen \Flagged)"; "()" for none.
std::string flag_list_text(std::span<const std::string> names);

// "+FLAGS (…)" or "-FLAGS (…)": the answering form, not .SILENT.
std::string store_item(bool add, std::span<const std::string> names);

// A parenthesised flag list as the pages write it, "(\Seen)" or
// "(\Draft $Label1)", spaces between the flags; each flag through wire_flag.
// Throws ValidationError ("invalid flag list: …") when the text is not one
// such list.
std::vector<std::string> parse_flag_list(std::string_view text);

}  // namespace orvalix::imap
