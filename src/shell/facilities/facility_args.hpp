#pragma once
// Reading a facility command's arguments, with one error text shape:
// "invalid args `path` for command `fs:read_file`: missing field `path`".
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/json_read.hpp"

namespace orvalix::shell {

template <class T>
T required_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  try {
    return json_read::field<T>(args, key);
  } catch (const json_read::Error& e) {
    throw std::runtime_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                             "`: " + e.what());
  }
}

template <class T>
std::optional<T> optional_arg(const nlohmann::json& args, std::string_view command, std::string_view key) {
  try {
    return json_read::optional_field<T>(args, key);
  } catch (const json_read::Error& e) {
    throw std::runtime_error("invalid args `" + std::string(key) + "` for command `" + std::string(command) +
                             "`: " + e.what());
  }
}

}  // namespace orvalix::shell
