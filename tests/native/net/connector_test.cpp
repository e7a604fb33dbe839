// The connector's refusal of host names that would not be read as written:
// the resolver, SNI and the certificate check read the name as a C string,
// so "127.0.0.1\0evil.test" would go to 127.0.0.1. Nothing is contacted.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "net/blocking.hpp"
#include "net/connector.hpp"
#include "support/failure_of.hpp"
#include "support/scripted_server.hpp"

using namespace orvalix;
using namespace std::chrono_literals;

namespace {

struct Refusal {
  const char* name;
  std::string host;
  std::string shown;  // the host as the failure text writes it
};

const Refusal kRefusals[] = {
    {"NUL after an address", std::string("127.0.0.1\0evil.test", 19), "127.0.0.1\\0evil.test"},
    {"NUL after a name", std::string("localhost\0", 10), "localhost\\0"},
    {"line feed", "127.0.0.1\nX-Forged: 1", "127.0.0.1\\nX-Forged: 1"},
    {"carriage return", "localhost\r", "localhost\\r"},
    {"tab", "local\thost", "local\\thost"},
    {"escape", "localhost\x1B[2J", "localhost\\x1B[2J"},
    {"delete", "localhost\x7F", "localhost\\x7F"},
};

// (The socket is dropped at once: the runner needs a result it can make empty.)
asio::awaitable<void> connect_only(const std::string& host, std::uint16_t port, const net::Step& step) {
  co_await net::tcp_connect(host, port, step);
}

TEST(Connector, TcpConnectRefusesHostNamesWithControlCharacters) {
  for (const Refusal& r : kRefusals) {
    test::ScriptedServer server({test::hold()});
    const std::string port = std::to_string(server.port());
    const net::Step step{"TCP connect to " + r.host + ":" + port, 5s};
    std::string text = test::failure_of([&] { net::run_on_own_loop(connect_only(r.host, server.port(), step)); });
    EXPECT_EQ(text, "TCP connect to " + r.shown + ":" + port + " failed: invalid host name") << r.name;
    EXPECT_FALSE(server.accepted()) << r.name;
  }
}

asio::awaitable<void> connect_then_handshake(std::uint16_t port, const std::string& host,
                                             const net::TlsConnector& connector, const net::Step& step) {
  const net::Step connecting{"TCP connect", 5s};
  net::Socket socket = co_await net::tcp_connect("127.0.0.1", port, connecting);
  co_await net::tls_handshake(std::move(socket), connector, host, step);
}

TEST(Connector, TlsHandshakeRefusesTheSameNamesBeforeSendingAnything) {
  for (bool relaxed : {false, true}) {
    for (const Refusal& r : kRefusals) {
      test::ScriptedServer server({test::hold()});
      const net::TlsConnector connector = net::build_tls_connector(relaxed);
      const net::Step step{"TLS handshake with " + r.host, 5s};
      std::string text = test::failure_of(
          [&] { net::run_on_own_loop(connect_then_handshake(server.port(), r.host, connector, step)); });
      EXPECT_EQ(text, "TLS handshake with " + r.shown + " failed: invalid host name") << r.name;
      EXPECT_EQ(server.received(), "") << r.name << ": no ClientHello with the cut name";
    }
  }
}

}  // namespace
