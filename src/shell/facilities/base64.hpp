#pragma once
// Standard base64 with padding, as the pages and the update files use it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::shell::base64 {

std::string encode(std::span<const std::uint8_t> data);
// Surrounding white space is ignored; anything else that is not base64 gives nullopt.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text);

}  // namespace orvalix::shell::base64
