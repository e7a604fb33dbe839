#pragma once
// One SMTP connection: replies read and commands written over a net::Stream,
// each whole reply and each whole write under the session's wait limit (a
// server that trickles a reply byte by byte gets no more time than one that
// is silent). Failures are smtp::Error; an expired wait is WaitTimedOut,
// which each operation words for itself.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>

#include "net/stream.hpp"
#include "net/time_limit.hpp"
#include "smtp/protocol.hpp"

namespace orvalix::smtp {

struct WaitTimedOut : std::runtime_error {
  WaitTimedOut() : std::runtime_error("SMTP wait timed out") {}
};

// `op` under the wait limit `limit`; WaitTimedOut when the limit passes first.
template <class T>
asio::awaitable<T> waited(std::chrono::seconds limit, asio::awaitable<T> op) {
  auto result = co_await net::detail::race(limit, std::move(op));
  if (!result) throw WaitTimedOut();
  if constexpr (!std::is_void_v<T>) co_return std::move(**result);
}

class Session {
 public:
  Session(net::Stream stream, std::chrono::seconds wait_limit);
  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;

  // One complete reply, however many reads it takes, within the wait limit.
  asio::awaitable<Reply> read_reply();
  // Every byte within the wait limit.
  asio::awaitable<void> write(std::string_view bytes);
  asio::awaitable<Reply> command(std::string_view line);

  // The stream for the TLS upgrade. Bytes the server sent after its
  // STARTTLS reply would be read as if they came over TLS, so any such bytes
  // are a failure.
  net::Stream take_stream();

  std::chrono::seconds wait_limit() const { return wait_limit_; }

 private:
  asio::awaitable<Reply> receive_reply();
  asio::awaitable<void> send_all(std::string_view bytes);

  net::Stream stream_;
  std::chrono::seconds wait_limit_;
  ReplyReader reader_;
};

}  // namespace orvalix::smtp
