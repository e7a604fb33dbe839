#pragma once
// Per-step time limits: an operation raced against a timer. The texts always
// name the nominal seconds; only the wait itself may be shortened for tests.
#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace orvalix::net {

// A step's complete failure text, ready for the user (e.g. "TCP connect to h:1 failed: …").
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The real wait for a nominal limit. ORVALIX_TEST_TIME_SCALE, when it holds a
// positive integer, divides every limit: tests use it to reach the long limits
// quickly. Read here and nowhere else.
std::chrono::steady_clock::duration scaled(std::chrono::seconds nominal);

// "{what} timed out after {N}s — check your server settings or network connection"
std::string timed_out_text(std::string_view what, std::chrono::seconds nominal);

namespace detail {

// The operation as a coroutine whose result can be default-constructed (what
// co_spawn needs) and whose exception travels as a value.
template <class T>
asio::awaitable<std::optional<T>> boxed(asio::awaitable<T> op) {
  co_return co_await std::move(op);
}
inline asio::awaitable<std::optional<std::monostate>> boxed(asio::awaitable<void> op) {
  co_await std::move(op);
  co_return std::monostate{};
}

// Races the operation against a timer that expires at `expiry` (a real wait,
// already scaled, or a deadline). Unlike awaitable_operators' ||, a failure
// of the operation ends the race at once (|| waits for a success). Returns
// nullopt when the timer expired first; the operation is then cancelled
// where it stands.
template <class T, class Expiry>
auto race_until(Expiry expiry, asio::awaitable<T> op)
    -> asio::awaitable<std::optional<std::optional<std::conditional_t<std::is_void_v<T>, std::monostate, T>>>> {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor, expiry);
  auto [order, failure, value, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, boxed(std::move(op)), asio::experimental::deferred),
          timer.async_wait(asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_error;
  if (order[0] == 1) co_return std::nullopt;
  if (failure) std::rethrow_exception(failure);
  co_return std::move(value);
}

// The race under a nominal limit.
template <class T>
auto race(std::chrono::seconds limit, asio::awaitable<T> op) {
  return race_until(scaled(limit), std::move(op));
}

}  // namespace detail

// (GCC 12 destroys some temporaries of a co_await expression twice, so the
// coroutines here take views and references to the caller's named objects.)
//
// Runs `op` under `limit`; when the limit passes first the operation is
// cancelled where it stands and Failure(timed_out_text(what, limit)) is thrown.
// An operation that finishes in the same wake-up as the timer counts as done.
template <class T>
asio::awaitable<T> within(std::chrono::seconds limit, std::string_view what, asio::awaitable<T> op) {
  auto result = co_await detail::race(limit, std::move(op));
  if (!result) throw Failure(timed_out_text(what, limit));
  if constexpr (!std::is_void_v<T>) co_return std::move(**result);
}

// For a step whose expiry is tolerated (LOGOUT, a folder's STATUS inside a
// listing): the result, or nullopt when the limit passed first.
template <class T>
asio::awaitable<std::optional<T>> within_or_nothing(std::chrono::seconds limit, asio::awaitable<T> op) {
  auto result = co_await detail::race(limit, std::move(op));
  if (!result) co_return std::nullopt;
  co_return std::move(*result);
}

// The same for steps that share one deadline, taken on the real clock
// (already scaled): the result, or nullopt when the deadline came first.
template <class T>
asio::awaitable<std::optional<T>> within_or_nothing(std::chrono::steady_clock::time_point deadline,
                                                    asio::awaitable<T> op) {
  auto result = co_await detail::race_until(deadline, std::move(op));
  if (!result) co_return std::nullopt;
  co_return std::move(*result);
}

}  // namespace orvalix::net
