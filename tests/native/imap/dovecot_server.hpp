#pragma once
// A Dovecot of one suite's own on loopback, with a port for each security
// mode. Suites that change the mail run their own, so the folder and message
// counts the others check stay as the start script made them.
#include <cstdint>
#include <string>
#include <string_view>

#include "support/loopback_listener.hpp"
#include "support/server_process.hpp"

namespace orvalix::test {

struct DovecotServer {
  explicit DovecotServer(std::string label) : process("dovecot", std::move(label)) {}

  bool start() {
    tls = free_port();
    starttls = free_port();
    plain = free_port();
    return process.start(std::to_string(tls) + " " + std::to_string(starttls) + " " + std::to_string(plain));
  }

  // The port for ImapConfig::security ("tls", "starttls" or "none").
  std::uint16_t port_for(std::string_view security) const {
    return security == "tls" ? tls : security == "starttls" ? starttls : plain;
  }

  ServerProcess process;
  std::uint16_t tls = 0, starttls = 0, plain = 0;
};

}  // namespace orvalix::test
