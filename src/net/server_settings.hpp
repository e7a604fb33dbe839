#pragma once
// Reading a server's connection settings (IMAP's ImapConfig, SMTP's
// SmtpConfig: the same seven fields) with the strict JSON reader: an object
// keyed by the fields (extra keys ignored) or an array of six or seven values
// in field order. Field complaints come from json_read; the record-level ones
// (wrong kind, array length) are worded in the reader's style with the
// record's name ("struct ImapConfig").
#include <array>
#include <string>
#include <string_view>

#include "base/json_read.hpp"

namespace orvalix::net {

template <class Settings>
Settings read_server_settings(const nlohmann::json& value, std::string_view record) {
  namespace jr = orvalix::json_read;
  constexpr std::array<std::string_view, 6> kRequired{"host", "port", "security", "username", "password", "auth_method"};
  Settings c;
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
    if (value.contains("accept_invalid_certs")) c.accept_invalid_certs = jr::field<bool>(value, "accept_invalid_certs");
    return c;
  }
  if (value.is_array()) {
    const std::size_t n = value.size();
    if (n < 6)
      throw jr::Error("invalid length " + std::to_string(n) + ", expected " + std::string(record) + " with 7 elements");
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
  throw jr::Error("invalid type: " + jr::detail::describe(value) + ", expected " + std::string(record));
}

}  // namespace orvalix::net
