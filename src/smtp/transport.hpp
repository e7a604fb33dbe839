#pragma once
// Everything one SMTP operation needs to reach and log in to the server,
// made from the account's SmtpConfig without touching the network.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/connector.hpp"
#include "smtp/protocol.hpp"
#include "smtp/types.hpp"

namespace orvalix::smtp {

enum class TlsMode { None, Implicit, StartTlsRequired };

struct Transport {
  std::string host;
  std::uint16_t port = 0;
  TlsMode mode = TlsMode::None;
  std::optional<net::TlsConnector> tls;  // set in the two TLS modes
  std::string username;
  std::string password;
  std::vector<Mechanism> mechanisms;
  std::chrono::seconds connect_limit{60};
  std::string client_name = "[127.0.0.1]";
};

// Throws net::Failure: "SMTP relay error: {}", "SMTP STARTTLS error: {}",
// "SMTP TLS params error: {}", or the unknown-mode text for a `security`
// other than "tls", "starttls" and "none" (never a silent plain connection
// that would carry the password in clear).
Transport build_transport(const SmtpConfig& config);

}  // namespace orvalix::smtp
