#pragma once
// The records the SMTP commands exchange with the pages.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace orvalix::smtp {

struct SmtpConfig {
  std::string host;
  std::uint16_t port = 0;
  std::string security;     // "tls", "starttls" or "none"; anything else is refused
  std::string username;
  std::string password;     // or the OAuth access token
  std::string auth_method;  // exactly "oauth2" selects XOAUTH2, anything else PLAIN then LOGIN
  bool accept_invalid_certs = false;

  // An object keyed by the fields (extra keys ignored) or an array of six or
  // seven values in field order. Throws json_read::Error with the reader's
  // texts, the record named "struct SmtpConfig".
  static SmtpConfig from_json(const nlohmann::json& value);
};

struct SmtpSendResult {
  bool success = false;
  std::string message;

  static SmtpSendResult from_json(const nlohmann::json& value);
};

nlohmann::ordered_json to_json(const SmtpSendResult& result);

}  // namespace orvalix::smtp
