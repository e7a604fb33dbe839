/*
 * Turns an account's settings into a Transport in one call, without connecting. The mode strings
 * are checked before any TLS setup, so an unknown `security` fails first. TLS failures come out as
 * net::Failure with a prefix naming the step.
 */
#include "smtp/transport.hpp"

#include <openssl/ssl.h>

#include "net/time_limit.hpp"

namespace orvalix::smtp {
namespace {

using namespace std::chrono_literals;

net::TlsConnector tls_parameters(bool relaxed, std::string_view failure_prefix) {
  try {
    net::TlsConnector connector = net::build_tls_connector(relaxed);
    // OpenSSL answers 1 on success. The failure thrown here passes through the catch below, so it
    // gains the prefix too.
    if (SSL_CTX_set_min_proto_version(connector.context->native_handle(), TLS1_2_VERSION) != 1) {
      throw net::Failure("cannot require TLS 1.2");
    }
    return connector;
  } catch (const net::Failure& failure) {
    throw net::Failure(std::string(failure_prefix) + failure.what());
  }
}

}  // namespace

Transport build_transport(const SmtpConfig& config) {
  Transport t;
  t.host = config.host;
  t.port = config.port;
  t.username = config.username;
  t.password = config.password;
  if (config.auth_method == "oauth2") {
    t.mechanisms = {Mechanism::Xoauth2};
  } else {
    t.mechanisms = {Mechanism::Plain, Mechanism::Login};
  }
  if (config.security == "tls") {
    t.mode = TlsMode::Implicit;
  } else if (config.security == "starttls") {
    t.mode = TlsMode::StartTlsRequired;
  } else if (config.security == "none") {
    t.mode = TlsMode::None;
  } else {
    throw net::Failure("Unknown security mode: " + config.security + ". Use \"tls\", \"starttls\", or \"none\".");
  }
  // A plain transport leaves with `tls` empty and the struct's 60-second limit; the TLS modes get
  // 20 seconds.
  if (t.mode == TlsMode::None) return t;
  t.connect_limit = 20s;
  if (config.accept_invalid_certs) {
    t.tls = tls_parameters(true, "SMTP TLS params error: ");
  } else {
    t.tls = tls_parameters(false, t.mode == TlsMode::Implicit ? "SMTP relay error: " : "SMTP STARTTLS error: ");
  }
  return t;
}

}  // namespace orvalix::smtp
