/*
 * Opens connections in stages that share one error style. tcp_connect yields a socket,
 * configure_tcp_socket tunes it, and tls_handshake consumes it and returns a Stream that owns the
 * TLS session. Both network stages check the host name first and run under within; asio and
 * OpenSSL errors become a Failure that starts with the step's name, whereas a refused socket
 * option is only logged.
 */
#include "net/connector.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <asio/connect.hpp>
#include <asio/ip/address.hpp>
#include <asio/use_awaitable.hpp>

#include "base/log.hpp"

namespace orvalix::net {
namespace {

// Takes the oldest queued error, then empties the thread's queue so that a later failure does not
// report a leftover from this one.
std::string openssl_cause() {
  unsigned long code = ERR_get_error();
  if (code == 0) return "unknown TLS error";
  char buffer[256];
  ERR_error_string_n(code, buffer, sizeof buffer);
  ERR_clear_error();
  return buffer;
}

bool is_ip_literal(const std::string& host) {
  asio::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

// The cast matters where char is signed: the bytes of UTF-8 letters would be negative there and
// count as below 0x20.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// The text with its control characters written as escapes ("\0", "\n",
// "\x1B"): a NUL would end the text early wherever it is read as a C string.
std::string printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    if (!is_control(c)) {
      out.push_back(c);
      continue;
    }
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\x";
        // The high half comes first: 0x1B gives "1" and then "B".
        out.push_back(kHex[static_cast<unsigned char>(c) >> 4]);
        out.push_back(kHex[static_cast<unsigned char>(c) & 0xF]);
    }
  }
  return out;
}

// The resolver, SNI and the certificate check all read the name as a C
// string: "127.0.0.1\0evil.test" would reach 127.0.0.1. No control
// character belongs in a host name, so none is let through.
void require_host_name(std::string_view host, const Step& step) {
  if (std::any_of(host.begin(), host.end(), is_control)) {
    throw Failure(printable(step.what) + " failed: invalid host name");
  }
}

// Host and port text stay valid across the suspensions because the caller's string and this
// coroutine's frame outlive them. A failed lookup or connection throws asio::system_error, which
// tcp_connect rewords.
asio::awaitable<Socket> connect_any(const std::string& host, std::uint16_t port) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  std::string service = std::to_string(port);
  auto endpoints = co_await resolver.async_resolve(host, service, asio::use_awaitable);
  Socket socket(executor);
  co_await asio::async_connect(socket, endpoints, asio::use_awaitable);
  co_return socket;
}

// Turns asio's operation into an awaitable<void>, the form that within accepts.
asio::awaitable<void> handshake(TlsSocket& tls) {
  co_await tls.async_handshake(asio::ssl::stream_base::client, asio::use_awaitable);
}

}  // namespace

TlsConnector build_tls_connector(bool accept_invalid_certs) {
  try {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    context->set_default_verify_paths();
    // Applies to every session made from this context; tls_handshake reads the flag kept beside it
    // to decide whether to set the expected name as well.
    context->set_verify_mode(accept_invalid_certs ? asio::ssl::verify_none : asio::ssl::verify_peer);
    return TlsConnector{std::move(context), accept_invalid_certs};
  } catch (const asio::system_error& error) {
    throw Failure("Failed to create TLS connector: " + error_cause(error));
  }
}

std::string error_cause(const asio::system_error& error) {
  return error.code().message();
}

asio::awaitable<Socket> tcp_connect(const std::string& host, std::uint16_t port, const Step& step) {
  require_host_name(host, step);
  try {
    // One limit covers the lookup and all connection attempts together. Its expiry throws a
    // Failure, which the handler below does not catch, so the timeout text passes through
    // unchanged.
    co_return co_await within(step.limit, step.what, connect_any(host, port));
  } catch (const asio::system_error& error) {
    throw Failure(step.what + " failed: " + error_cause(error));
  }
}

void configure_tcp_socket(Socket& socket, std::string_view log_target) {
  asio::error_code ec;
  socket.set_option(asio::ip::tcp::no_delay(true), ec);
  if (ec) {
    log::record(log_target, log::Level::Warn, [&] { return "Failed to set TCP_NODELAY: " + ec.message(); });
  }
  ec.clear();
  socket.set_option(asio::socket_base::keep_alive(true), ec);
  // The intervals are set only once keep-alive itself is on; otherwise ec still holds the first
  // error, and a single warning reports whichever step failed.
  if (!ec) {
    int seconds = 60;
    int fd = socket.native_handle();
    if (::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds) != 0) {
      ec = asio::error_code(errno, asio::system_category());
    }
  }
  if (ec) {
    log::record(log_target, log::Level::Warn, [&] { return "Failed to set TCP keepalive: " + ec.message(); });
  }
}

asio::awaitable<Stream> tls_handshake(Socket socket, const TlsConnector& connector, const std::string& host,
                                      const Step& step) {
  require_host_name(host, step);
  // The SSL handle taken next belongs to this object, so it stays valid through the error handling
  // below, until the Stream takes over.
  auto tls = std::make_unique<TlsSocket>(std::move(socket), *connector.context);
  SSL* ssl = tls->native_handle();
  bool ip = is_ip_literal(host);
  // SNI carries names only; an address literal is not a valid server name.
  if (!ip && SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) {
    throw Failure(step.what + " failed: " + openssl_cause());
  }
  // The expected name must be set before the handshake, since OpenSSL compares it while verifying
  // the chain. Without it, a valid certificate issued for any other host would pass.
  if (!connector.accept_invalid_certs) {
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    // A wildcard must fill its whole label: "*.example.org" can match, "w*.example.org" cannot.
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    int ok = ip ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
    if (ok != 1) throw Failure(step.what + " failed: " + openssl_cause());
  }
  try {
    co_await within(step.limit, step.what, handshake(*tls));
  } catch (const asio::system_error& error) {
    std::string cause = error_cause(error);
    // The asio message alone says little more than that verification failed; the verdict adds the
    // reason, such as an expired certificate.
    long verdict = SSL_get_verify_result(ssl);
    if (verdict != X509_V_OK) {
      cause += ": ";
      cause += X509_verify_cert_error_string(verdict);
    }
    throw Failure(step.what + " failed: " + cause);
  }
  co_return Stream(std::move(tls), connector.context);
}

}  // namespace orvalix::net
