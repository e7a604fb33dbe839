// Reading the records with the strict JSON reader: the field types' own
// complaints come from json_read; the record-level ones (wrong kind, array
// length) are worded here in the reader's style.
#include "smtp/types.hpp"

#include <array>
#include <string_view>

#include "net/server_settings.hpp"
#include "base/json_read.hpp"

namespace orvalix::smtp {
namespace {

namespace jr = orvalix::json_read;

constexpr std::string_view kRecord = "struct SmtpConfig";

[[noreturn]] void wrong_kind(const nlohmann::json& value, std::string_view record) {
  throw jr::Error("invalid type: " + jr::detail::describe(value) + ", expected " + std::string(record));
}

}  // namespace

SmtpConfig SmtpConfig::from_json(const nlohmann::json& value) {
  return net::read_server_settings<SmtpConfig>(value, kRecord);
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
