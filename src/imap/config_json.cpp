// Reading ImapConfig with the strict JSON reader: the field types' own
// complaints come from json_read; the record-level ones (wrong kind, array
// length) are worded here in the reader's style.
#include <array>
#include <string_view>

#include "imap/types.hpp"
#include "shell/json_read.hpp"

namespace orvalix::imap {
namespace {

namespace jr = orvalix::json_read;

constexpr std::string_view kRecord = "struct ImapConfig";
constexpr std::array<std::string_view, 6> kRequired{"host",     "port",     "security",
                                                    "username", "password", "auth_method"};

// How the reader names a value it did not expect ("string \"x\"", "integer `5`").
std::string unexpected(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "value";
  }
}

}  // namespace

ImapConfig ImapConfig::from_json(const nlohmann::json& value) {
  ImapConfig c;
  if (value.is_object()) {
    for (std::string_view key : kRequired) {
      if (!value.contains(key)) throw jr::Error("missing field `" + std::string(key) + "`");
    }
    c.host = jr::field<std::string>(value, "host");
    c.port = jr::field<std::uint16_t>(value, "port");
    c.security = jr::field<std::string>(value, "security");
    c.username = jr::field<std::string>(value, "username");
    c.password = jr::field<std::string>(value, "password");
    c.auth_method = jr::field<std::string>(value, "auth_method");
    // Present means a boolean: null is refused, not read as false.
    if (value.contains("accept_invalid_certs")) {
      c.accept_invalid_certs = jr::field<bool>(value, "accept_invalid_certs");
    }
    return c;
  }
  if (value.is_array()) {
    std::size_t n = value.size();
    if (n < 6) {
      throw jr::Error("invalid length " + std::to_string(n) + ", expected " + std::string(kRecord) +
                      " with 7 elements");
    }
    if (n > 7) throw jr::Error("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    c.host = jr::as<std::string>(value[0]);
    c.port = jr::as<std::uint16_t>(value[1]);
    c.security = jr::as<std::string>(value[2]);
    c.username = jr::as<std::string>(value[3]);
    c.password = jr::as<std::string>(value[4]);
    c.auth_method = jr::as<std::string>(value[5]);
    if (n == 7) c.accept_invalid_certs = jr::as<bool>(value[6]);
    return c;
  }
  throw jr::Error("invalid type: " + unexpected(value) + ", expected " + std::string(kRecord));
}

}  // namespace orvalix::imap
