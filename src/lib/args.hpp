#pragma once
// Argument reader of the native command table: camelCase keys, optional null =
// absent, extra keys ignored. Every failure is a CommandError with the exact
// text "invalid args `{key}` for command `{name}`: {cause}".
#include <optional>
#include <string>
#include <string_view>

#include "lib/command_error.hpp"
#include "base/json_read.hpp"

namespace orvalix::host {

class ArgReader {
 public:
  ArgReader(std::string_view command, const nlohmann::json& args);

  // Missing or null: cause "command {name} missing required key {key}".
  template <class T>
  T required(std::string_view key) const;
  template <class T>
  std::optional<T> optional(std::string_view key) const;

 private:
  std::string command_;
  const nlohmann::json& args_;
};

namespace detail {

// The argument's value, or nullptr when it is missing or null (also when the
// arguments are no object at all: then every key is missing).
const nlohmann::json* argument(const nlohmann::json& args, std::string_view key);
[[noreturn]] void missing_argument(std::string_view command, std::string_view key);
[[noreturn]] void invalid_argument(std::string_view command, std::string_view key, std::string_view cause);

}  // namespace detail

template <class T>
T ArgReader::required(std::string_view key) const {
  const nlohmann::json* value = detail::argument(args_, key);
  if (value == nullptr) detail::missing_argument(command_, key);
  try {
    return json_read::as<T>(*value);
  } catch (const json_read::Error& e) {
    detail::invalid_argument(command_, key, e.what());
  }
}

template <class T>
std::optional<T> ArgReader::optional(std::string_view key) const {
  const nlohmann::json* value = detail::argument(args_, key);
  if (value == nullptr) return std::nullopt;
  try {
    return json_read::as<T>(*value);
  } catch (const json_read::Error& e) {
    detail::invalid_argument(command_, key, e.what());
  }
}

}  // namespace orvalix::host
