#pragma once
// Strict reading of JSON values into native types, with the reader's own
// messages ("invalid type: string \"x\", expected u32", "missing field `host`").
// Command argument readers and record readers build on it.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvalix::json_read {

using Json = nlohmann::json;

// The text is the cause as it appears after "…: " in an argument error.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Supported T: std::string, bool, std::uint32_t, std::uint16_t, std::uint64_t,
// std::int64_t, double, std::vector<T> of those, and Json (any value).
// Records provide `static T from_json(const Json&)` and are supported too.
template <class T>
T as(const Json& value);

// Field of an object: missing → "missing field `{key}`"; a wrong type is
// reported with the cause of as<T>. optional_field: missing or null → nullopt.
template <class T>
T field(const Json& object, std::string_view key);
template <class T>
std::optional<T> optional_field(const Json& object, std::string_view key);

}  // namespace orvalix::json_read

#include "base/json_read_impl.hpp"
