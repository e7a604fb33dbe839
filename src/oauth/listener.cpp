#include "oauth/listener.hpp"

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <asio/write.hpp>

#include "net/time_limit.hpp"
#include "oauth/redirect.hpp"
#include "base/log.hpp"

namespace orvalix::oauth {
namespace {

using namespace std::chrono_literals;
using net::Failure;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequest = 16 * 1024;
constexpr auto kWait = 300s;
constexpr auto kRead = 10s;

bool headers_complete(std::string_view got) {
  return got.find("\r\n\r\n") != std::string_view::npos || got.find("\n\n") != std::string_view::npos;
}

asio::awaitable<tcp::socket> accept_one(tcp::acceptor& acceptor) {
  co_return co_await acceptor.async_accept(asio::use_awaitable);
}

struct Reading {
  std::string bytes;
  std::optional<std::string> error;  // a failed read; eof is not one
  bool timed_out = false;
};

asio::awaitable<std::size_t> read_some(tcp::socket& socket, std::array<char, 4096>& buffer) {
  co_return co_await socket.async_read_some(asio::buffer(buffer), asio::use_awaitable);
}

asio::awaitable<Reading> read_request(tcp::socket& socket) {
  Reading reading;
  std::array<char, 4096> buffer;
  const Clock::time_point deadline = Clock::now() + net::scaled(kRead);
  while (reading.bytes.size() < kMaxRequest && !headers_complete(reading.bytes)) {
    try {
      auto n = co_await net::within_or_nothing(deadline, read_some(socket, buffer));
      if (!n) {
        reading.timed_out = true;
        break;
      }
      reading.bytes.append(buffer.data(), *n);
    } catch (const asio::system_error& error) {
      if (error.code() != asio::error::eof) reading.error = error.code().message();
      break;
    }
  }
  if (reading.bytes.size() > kMaxRequest) reading.bytes.resize(kMaxRequest);
  co_return reading;
}

// A failed write is not the sign-in's concern: the code is in hand.
asio::awaitable<void> answer(tcp::socket& socket, std::string_view response) {
  try {
    co_await asio::async_write(socket, asio::buffer(response.data(), response.size()), asio::use_awaitable);
  } catch (const asio::system_error&) {
  }
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

std::optional<tcp::acceptor> bind_first(asio::io_context& io, std::uint16_t port) {
  for (std::uint32_t candidate = port; candidate < std::uint32_t(port) + 4 && candidate <= 65535; ++candidate) {
    tcp::acceptor acceptor(io);
    asio::error_code ec;
    tcp::endpoint at(asio::ip::address_v4::loopback(), static_cast<std::uint16_t>(candidate));
    acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) return acceptor;
  }
  return std::nullopt;
}

asio::awaitable<OAuthResult> serve(tcp::acceptor& acceptor, std::string expected_state) {
  const Clock::time_point deadline = Clock::now() + net::scaled(kWait);
  for (;;) {
    std::optional<tcp::socket> socket;
    try {
      socket = co_await net::within_or_nothing(deadline, accept_one(acceptor));
    } catch (const asio::system_error& error) {
      throw Failure("Failed to accept: " + error.code().message());
    }
    if (!socket) throw Failure("OAuth timed out \u2014 please try again");

    Reading reading = co_await read_request(*socket);
    if (reading.bytes.empty()) {
      // A connection opened ahead of need and closed or left idle: the real
      // request may still come.
      asio::error_code ignored;
      socket->close(ignored);
      continue;
    }
    if (reading.error) {
      co_await answer(*socket, failure_response());
      throw Failure("Failed to read: " + *reading.error);
    }
    if (reading.timed_out) {
      co_await answer(*socket, failure_response());
      throw Failure("Failed to read: timed out after " + std::to_string(kRead.count()) + " s");
    }
    RedirectVerdict verdict = parse_auth_code_and_state(lossy_utf8(reading.bytes), expected_state);
    switch (verdict.kind) {
      case RedirectVerdict::Kind::NotRedirect:
        co_await answer(*socket, not_found_response());
        continue;
      case RedirectVerdict::Kind::Failed:
        co_await answer(*socket, failure_response());
        throw Failure(verdict.failure);
      case RedirectVerdict::Kind::Code:
        co_await answer(*socket, success_response());
        co_return OAuthResult{std::move(verdict.code), std::move(verdict.state)};
    }
  }
}

}  // namespace

OAuthResult run_start_oauth_server(std::uint16_t port, std::string_view state) {
  asio::io_context io;
  std::optional<tcp::acceptor> acceptor = bind_first(io, port);
  if (!acceptor) throw Failure("Failed to bind to any port");
  asio::error_code ec;
  tcp::endpoint local = acceptor->local_endpoint(ec);
  if (ec) throw Failure("Failed to get addr: " + ec.message());
  log::record(kLogTarget, log::Level::Info,
              [&] { return "OAuth callback server listening on port " + std::to_string(local.port()); });
  auto future = asio::co_spawn(io, serve(*acceptor, std::string(state)), asio::use_future);
  io.run();
  return future.get();
}

}  // namespace orvalix::oauth
