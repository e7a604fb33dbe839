#pragma once
// Opening connections: TCP connect, socket options and the TLS handshake, each
// step under its own time limit. The caller names each step ("TCP connect to
// host:993"), and the step's texts are built from that name:
//   "{what} failed: {cause}" and "{what} timed out after {N}s — …".
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>
#include <asio/ssl/context.hpp>

#include "net/stream.hpp"
#include "net/time_limit.hpp"

namespace orvalix::net {

// TLS client settings: the system trust store (OpenSSL's default paths, so
// SSL_CERT_FILE is honoured), SNI for host names, chain and host name verified
// unless accept_invalid_certs, which turns both checks off.
struct TlsConnector {
  std::shared_ptr<asio::ssl::context> context;
  bool accept_invalid_certs = false;
};

// Throws Failure("Failed to create TLS connector: {cause}").
TlsConnector build_tls_connector(bool accept_invalid_certs);

struct Step {
  std::string what;
  std::chrono::seconds limit;
};

// The functions that take a host refuse one holding a control character (a
// NUL above all) before any use of it: Failure("{what} failed: invalid host
// name"), the control characters of `what` written as escapes ("\0").

// Resolves and connects (every resolved address in turn).
asio::awaitable<Socket> tcp_connect(const std::string& host, std::uint16_t port, const Step& step);

// TCP_NODELAY on, keep-alive after 60 s idle every 60 s. Never fails: a refused
// option is logged at Warn under `log_target` ("Failed to set TCP_NODELAY: …").
void configure_tcp_socket(Socket& socket, std::string_view log_target);

// TLS handshake as a client for `host` (SNI for names; name or IP checked).
asio::awaitable<Stream> tls_handshake(Socket socket, const TlsConnector& connector,
                                      const std::string& host, const Step& step);

// Text of a failed asio or TLS operation, with the certificate verdict when
// the handshake failed on verification.
std::string error_cause(const asio::system_error& error);

}  // namespace orvalix::net
