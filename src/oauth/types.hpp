#pragma once
// The records the OAuth commands return to the pages.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalix::oauth {

struct OAuthResult {
  std::string code;
  std::string state;
};

struct TokenExchangeResult {
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::uint64_t expires_in = 0;
  std::string token_type;
  std::optional<std::string> scope;
  std::optional<std::string> id_token;
};

nlohmann::ordered_json to_json(const OAuthResult& result);
// All six keys in order, absent values as null.
nlohmann::ordered_json to_json(const TokenExchangeResult& result);

// Strict reading of a token endpoint's reply body: one JSON object, nothing
// but white space after it; required keys present and not null; optional
// keys null or absent; none of the six keys twice; `expires_in` a whole
// non-negative number; other keys ignored. nullopt when unreadable.
std::optional<TokenExchangeResult> read_token_reply(std::string_view body);

}  // namespace orvalix::oauth
