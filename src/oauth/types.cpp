/*
 * Writes the OAuth records as JSON with a fixed key order and reads a token endpoint's reply body
 * into a TokenExchangeResult. Reading is all or nothing: a fault in a known key gives nullopt,
 * never a partly filled record. Repeated keys are noticed during the parse, while presence and
 * types are checked on the finished object.
 */
#include "oauth/types.hpp"

#include <array>
#include <set>

namespace orvalix::oauth {
namespace {

constexpr std::array<std::string_view, 6> kKeys{"access_token", "refresh_token", "expires_in",
                                                "token_type",   "scope",         "id_token"};

bool is_known(const std::string& key) {
  for (std::string_view k : kKeys) {
    if (k == key) return true;
  }
  return false;
}

// Absent and null both give nullopt and leave ok alone; a value of another type, such as 5, clears
// it. ok is never set back to true here, so the caller can pass one flag through several calls and
// test it once.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* key, bool& ok) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    ok = false;
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

nlohmann::ordered_json to_json(const OAuthResult& result) {
  nlohmann::ordered_json out;
  out["code"] = result.code;
  out["state"] = result.state;
  return out;
}

nlohmann::ordered_json to_json(const TokenExchangeResult& result) {
  auto opt = [](const std::optional<std::string>& v) { return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json(); };
  nlohmann::ordered_json out;
  out["access_token"] = result.access_token;
  out["refresh_token"] = opt(result.refresh_token);
  out["expires_in"] = result.expires_in;
  out["token_type"] = result.token_type;
  out["scope"] = opt(result.scope);
  out["id_token"] = opt(result.id_token);
  return out;
}

std::optional<TokenExchangeResult> read_token_reply(std::string_view body) {
  // The parsed object keeps only the last of a repeated key, so repeats of
  // the record's own keys are caught while parsing.
  bool repeated = false;
  std::set<std::string> seen;
  auto watch = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    // Depth 1 means the members of the outermost object, so a "scope" inside a nested object is
    // not counted.
    if (event == nlohmann::json::parse_event_t::key && depth == 1) {
      const std::string& key = parsed.get_ref<const std::string&>();
      // With {"scope":"a","scope":"b"} the second insert fails and sets the flag; repeats of
      // unknown keys pass.
      if (is_known(key) && !seen.insert(key).second) repeated = true;
    }
    // Returning false would drop the value from the parsed object.
    return true;
  };
  nlohmann::json object = nlohmann::json::parse(body.begin(), body.end(), watch, /*allow_exceptions=*/false);
  if (object.is_discarded() || !object.is_object() || repeated) return std::nullopt;

  TokenExchangeResult r;
  bool ok = true;
  auto access = object.find("access_token");
  auto type = object.find("token_type");
  auto expires = object.find("expires_in");
  if (access == object.end() || !access->is_string()) return std::nullopt;
  if (type == object.end() || !type->is_string()) return std::nullopt;
  // A whole number only: 3600.0, "3600" and negative values are refused.
  if (expires == object.end() || !(expires->is_number_unsigned() ||
                                   (expires->is_number_integer() && expires->get<std::int64_t>() >= 0))) {
    // Whole numbers too large for 64 bits end here too, since the parser stores
    // 18446744073709551616 as floating point.
    return std::nullopt;
  }
  r.access_token = access->get<std::string>();
  r.token_type = type->get<std::string>();
  r.expires_in = expires->get<std::uint64_t>();
  r.refresh_token = optional_text(object, "refresh_token", ok);
  r.scope = optional_text(object, "scope", ok);
  r.id_token = optional_text(object, "id_token", ok);
  if (!ok) return std::nullopt;
  return r;
}

}  // namespace orvalix::oauth
