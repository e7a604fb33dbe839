// Reading the records with the strict JSON reader: the field types' own
// complaints come from json_read; the record-level ones (wrong kind, array
// length) are worded here in the reader's style.
#include "smtp/types.hpp"

#include <array>
#include <string_view>

#include "shell/json_read.hpp"

namespace orvalix::smtp {
namespace {

namespace jr = orvalix::json_read;

constexpr std::string_view kRecord = "struct SmtpConfig";
constexpr std::array<std::string_view, 6> kRequired{"host",     "port",     "security",
                                                    "username", "password", "auth_method"};

[[noreturn]] void wrong_kind(const nlohmann::json& value, std::string_view record) {
  std::string seen;
  switch (value.type()) {
    case nlohmann::json::value_t::null: seen = "null"; break;
    case nlohmann::json::value_t::boolean: seen = std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`"; break;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: seen = "integer `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::number_float: seen = "floating point `" + value.dump() + "`"; break;
    case nlohmann::json::value_t::string: seen = "string " + value.dump(); break;
    case nlohmann::json::value_t::array: seen = "sequence"; break;
    default: seen = "map"; break;
  }
  throw jr::Error("invalid type: " + seen + ", expected " + std::string(record));
}

}  // namespace

SmtpConfig SmtpConfig::from_json(const nlohmann::json& value) {
  SmtpConfig c;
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
  wrong_kind(value, kRecord);
}

SmtpSendResult SmtpSendResult::from_json(const nlohmann::json& value) {
  if (!value.is_object()) wrong_kind(value, "struct SmtpSendResult");
  SmtpSendResult r;
  r.success = jr::field<bool>(value, "success");
  r.message = jr::field<std::string>(value, "message");
  return r;
}

nlohmann::ordered_json to_json(const SmtpSendResult& result) {
  nlohmann::ordered_json out;
  out["success"] = result.success;
  out["message"] = result.message;
  return out;
}

}  // namespace orvalix::smtp
