#pragma once
// A folder's role from one LIST entry: its first special-use attribute,
// else a fixed table of common whole names (lower-cased). Pure.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::imap {

// `name` is the mailbox name as the server sent it, not decoded.
std::optional<std::string> detect_special_use(const std::vector<std::string>& attributes,
                                              std::string_view name);

}  // namespace orvalix::imap
