#include "lib/args.hpp"

namespace orvalix::host {

ArgReader::ArgReader(std::string_view command, const nlohmann::json& args)
    : command_(command), args_(args) {}

namespace detail {

const nlohmann::json* argument(const nlohmann::json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return nullptr;
  return &*it;
}

void missing_argument(std::string_view command, std::string_view key) {
  std::string cause = "command ";
  cause += command;
  cause += " missing required key ";
  cause += key;
  invalid_argument(command, key, cause);
}

void invalid_argument(std::string_view command, std::string_view key, std::string_view cause) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += cause;
  throw CommandError(text);
}

}  // namespace detail

}  // namespace orvalix::host
