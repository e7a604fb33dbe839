#pragma once
// The token requests: a form posted to the endpoint the page names, the
// reply read strictly as TokenExchangeResult. One HTTP client per call.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "oauth/types.hpp"

namespace orvalix::oauth {

using Form = std::vector<std::pair<std::string, std::string>>;

struct ExchangeRequest {
  std::string token_url, code, client_id, redirect_uri;
  std::optional<std::string> code_verifier, client_secret, scope;
};

struct RefreshRequest {
  std::string token_url, refresh_token, client_id;
  std::optional<std::string> client_secret, scope;
};

// The fields in order: code_verifier and scope whenever given (even empty),
// client_secret only when given and not empty.
Form exchange_form(const ExchangeRequest& request);
Form refresh_form(const RefreshRequest& request);

// application/x-www-form-urlencoded: "*-._" and alphanumerics as they are,
// space as "+", every other byte as %XX.
std::string encode_form(const Form& form);

// Throw net::Failure: "Token exchange request failed: {}" (a URL holding a
// NUL among them, before any request), "Token exchange failed: {body}",
// "Failed to parse token response: {}" (and the refresh texts likewise).
TokenExchangeResult oauth_exchange_token(const ExchangeRequest& request);
TokenExchangeResult oauth_refresh_token(const RefreshRequest& request);

}  // namespace orvalix::oauth
