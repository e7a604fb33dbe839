#pragma once
// Runs one command body on an event loop of its own, on the calling thread,
// and hands back its result or rethrows its failure: how the blocking
// command entry points of IMAP and SMTP run their coroutines.
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace orvalix::net {

template <class T>
T run_on_own_loop(asio::awaitable<T> body) {
  asio::io_context io;
  auto future = asio::co_spawn(io, std::move(body), asio::use_future);
  io.run();
  return future.get();
}

}  // namespace orvalix::net
