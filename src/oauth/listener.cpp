#include "oauth/listener.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <iterator>
#include <list>
#include <optional>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/log.hpp"
#include "net/time_limit.hpp"
#include "oauth/redirect.hpp"

namespace orvalix::oauth {
namespace {

using namespace std::chrono_literals;
using net::Failure;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxRequest = 16 * 1024;
constexpr auto kWait = 300s;
constexpr auto kRead = 10s;
constexpr std::string_view kTimedOut = "OAuth timed out \u2014 please try again";

bool headers_complete(std::string_view got) {
  return got.find("\r\n\r\n") != std::string_view::npos || got.find("\n\n") != std::string_view::npos;
}

asio::awaitable<tcp::socket> accept_one(tcp::acceptor& acceptor) {
  co_return co_await acceptor.async_accept(asio::use_awaitable);
}

// What a connection sent before the end of its headers, the end of its
// sending, a failed read, the size cap or its time limit, whichever came first.
struct Reading {
  std::string bytes;
  bool ended = false;  // the peer finished sending (end of stream)

  // Judged only with a whole first line: a line cut short could hold a
  // code cut short. A peer that ended its sending has said all it will.
  bool has_request_line() const {
    return bytes.find('\n') != std::string::npos || (ended && !bytes.empty());
  }
};

asio::awaitable<std::size_t> read_some(tcp::socket& socket, std::array<char, 4096>& buffer) {
  co_return co_await socket.async_read_some(asio::buffer(buffer), asio::use_awaitable);
}

// `requested` is set as soon as a whole request line is in.
asio::awaitable<Reading> read_request(tcp::socket& socket, Clock::time_point deadline, bool& requested) {
  Reading reading;
  std::array<char, 4096> buffer;
  while (reading.bytes.size() < kMaxRequest && !headers_complete(reading.bytes)) {
    try {
      auto n = co_await net::within_or_nothing(deadline, read_some(socket, buffer));
      if (!n) break;
      reading.bytes.append(buffer.data(), *n);
      requested = requested || reading.has_request_line();
    } catch (const asio::system_error& error) {
      // A reset or a closed socket ends the reading like a time-out: what
      // came so far is all there is.
      reading.ended = error.code() == asio::error::eof;
      break;
    }
  }
  if (reading.bytes.size() > kMaxRequest) reading.bytes.resize(kMaxRequest);
  co_return reading;
}

asio::awaitable<std::size_t> write_all(tcp::socket& socket, std::string_view response) {
  co_return co_await asio::async_write(socket, asio::buffer(response.data(), response.size()), asio::use_awaitable);
}

// Within the connection's own limit, so that a peer that reads nothing does
// not hold its place. A failed write is nobody's concern: for the redirect
// the code is in hand, for the rest there is nothing to tell.
asio::awaitable<void> answer(tcp::socket& socket, std::string_view response, Clock::time_point deadline) {
  try {
    co_await net::within_or_nothing(deadline, write_all(socket, response));
  } catch (const asio::system_error&) {
  }
  asio::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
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

// The verdict's fixed text only: the request line itself is never logged.
void log_passed_over(std::string_view why) {
  log::record(kLogTarget, log::Level::Info, [&] { return "OAuth callback request passed over: " + std::string(why); });
}

// One wait for the redirect: an accept loop and a coroutine per connection,
// all on the one thread that runs the io_context, so none of the state here
// needs a lock. The first verdict that ends the sign-in (or the 300 s limit)
// closes the acceptor and every other connection; io_context::run returns
// once the winner has answered its browser.
class Wait {
 public:
  Wait(asio::io_context& io, tcp::acceptor& acceptor, std::string expected_state)
      : acceptor_(acceptor),
        expected_state_(std::move(expected_state)),
        deadline_(Clock::now() + net::scaled(kWait)),
        slot_freed_(io) {}

  void start() {
    asio::co_spawn(acceptor_.get_executor(), accept_loop(), [this](std::exception_ptr error) {
      if (error) end(error);
    });
  }

  // After io_context::run: the code, or the failure rethrown.
  OAuthResult outcome() {
    if (failure_) std::rethrow_exception(failure_);
    return std::move(*result_);
  }

 private:
  struct Connection {
    tcp::socket socket;
    bool requested = false;  // a whole request line came
    bool dropped = false;    // closed to make room; its coroutine still ends it
  };
  using Connections = std::list<Connection>;

  std::size_t open_count() const {
    return static_cast<std::size_t>(
        std::count_if(live_.begin(), live_.end(), [](const Connection& c) { return !c.dropped; }));
  }

  // The oldest connection that has not sent a request line, or none.
  Connections::iterator oldest_idle() {
    return std::find_if(live_.begin(), live_.end(), [](const Connection& c) { return !c.requested && !c.dropped; });
  }

  // With every place taken, a new connection takes the place of the oldest
  // idle one: a process that opens connections and sends nothing cannot keep
  // the browser's request waiting behind its own until the wait runs out.
  // Only when all of them are answering does the next one wait.
  asio::awaitable<void> accept_loop() {
    auto executor = co_await asio::this_coro::executor;
    while (!ended_) {
      if (open_count() >= kMaxConnections && oldest_idle() == live_.end()) {
        // Cancelled when a connection ends; expires at the deadline.
        slot_freed_.expires_at(deadline_);
        asio::error_code ec;
        co_await slot_freed_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
        if (!ended_ && !ec) end(std::make_exception_ptr(Failure(std::string(kTimedOut))));
        continue;
      }
      std::optional<tcp::socket> socket;
      try {
        socket = co_await net::within_or_nothing(deadline_, accept_one(acceptor_));
      } catch (const asio::system_error& error) {
        if (ended_) break;
        // A peer that gave up while queued: its own loss, not the sign-in's.
        if (error.code() == asio::error::connection_aborted) continue;
        throw Failure("Failed to accept: " + error.code().message());
      }
      if (ended_) break;
      if (!socket) throw Failure(std::string(kTimedOut));
      if (open_count() >= kMaxConnections) {
        if (auto idle = oldest_idle(); idle != live_.end()) {
          idle->dropped = true;
          asio::error_code ignored;
          idle->socket.close(ignored);
        }
      }
      live_.push_back(Connection{std::move(*socket)});
      asio::co_spawn(executor, serve(std::prev(live_.end())), [this](std::exception_ptr error) {
        if (error) end(error);
      });
    }
  }

  asio::awaitable<void> serve(Connections::iterator connection) {
    tcp::socket& socket = connection->socket;
    const Clock::time_point deadline = Clock::now() + net::scaled(kRead);
    Reading reading = co_await read_request(socket, deadline, connection->requested);
    if (connection->dropped) {
      log::record(kLogTarget, log::Level::Debug,
                  [] { return std::string("OAuth callback connection dropped for a newer one"); });
    } else if (!ended_ && reading.has_request_line()) {
      RedirectVerdict verdict = parse_auth_code_and_state(lossy_utf8(reading.bytes), expected_state_);
      switch (verdict.kind) {
        case RedirectVerdict::Kind::NotRedirect:
          log_passed_over(verdict.failure);
          co_await answer(socket, not_found_response(), deadline);
          break;
        case RedirectVerdict::Kind::OtherState:
          log_passed_over(verdict.failure);
          co_await answer(socket, failure_response(), deadline);
          break;
        case RedirectVerdict::Kind::Failed:
          end(std::make_exception_ptr(Failure(verdict.failure)), &socket);
          co_await answer(socket, failure_response(), deadline);
          break;
        case RedirectVerdict::Kind::Code:
          result_ = OAuthResult{std::move(verdict.code), std::move(verdict.state)};
          end(nullptr, &socket);
          co_await answer(socket, success_response(), deadline);
          break;
      }
    } else if (!ended_) {
      log::record(kLogTarget, log::Level::Debug,
                  [] { return std::string("OAuth callback connection sent no request line"); });
    }
    asio::error_code ignored;
    socket.close(ignored);
    live_.erase(connection);
    slot_freed_.cancel();
  }

  // The first call settles the outcome (`failure`, or the result already
  // set when it is null) and stops everything but `keep`, the connection
  // that still answers its browser.
  void end(std::exception_ptr failure, tcp::socket* keep = nullptr) {
    if (ended_) return;
    ended_ = true;
    failure_ = failure;
    asio::error_code ignored;
    acceptor_.close(ignored);
    slot_freed_.cancel();
    for (Connection& connection : live_) {
      if (&connection.socket != keep) connection.socket.close(ignored);
    }
  }

  tcp::acceptor& acceptor_;
  const std::string expected_state_;
  const Clock::time_point deadline_;
  asio::steady_timer slot_freed_;
  Connections live_;  // a list: each connection's coroutine holds its element
  bool ended_ = false;
  std::optional<OAuthResult> result_;
  std::exception_ptr failure_;
};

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
  Wait wait(io, *acceptor, std::string(state));
  wait.start();
  io.run();
  return wait.outcome();
}

}  // namespace orvalix::oauth
