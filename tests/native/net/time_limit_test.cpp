// Time limits: the texts keep nominal seconds, the scale only shortens waits,
// a failing operation ends the race at once, a silent one is cancelled.
#include <gtest/gtest.h>

#include <cstdlib>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "net/connector.hpp"
#include "net/time_limit.hpp"

using namespace orvalix::net;
using namespace std::chrono_literals;

namespace {

// Drives one coroutine to its end on a private loop. io.run() returns only once no work is left,
// so a timer still pending would hold the test here; get() then rethrows what the coroutine threw.
template <class T>
T run(asio::awaitable<T> op) {
  asio::io_context io;
  auto future = asio::co_spawn(io, std::move(op), asio::use_future);
  io.run();
  return future.get();
}

asio::awaitable<int> never() {
  asio::steady_timer t(co_await asio::this_coro::executor, 1h);
  co_await t.async_wait(asio::use_awaitable);
  co_return 1;
}

// The co_return is never reached, but it makes this a coroutine, so the throw happens when it is
// awaited and not when it is called.
asio::awaitable<int> fails() {
  throw Failure("boom");
  co_return 0;
}

asio::awaitable<int> limited(asio::awaitable<int> (*op)()) {
  co_return co_await within(30s, "STATUS", op());
}

TEST(TimeLimit, TextAndScale) {
  EXPECT_EQ(timed_out_text("LIST stream", 30s),
            "LIST stream timed out after 30s \u2014 check your server settings or network connection");
  ::setenv("ORVALIX_TEST_TIME_SCALE", "100", 1);
  // 30 s divided by 100 is 300 ms.
  EXPECT_EQ(scaled(30s), 300ms);
  // Zero, a negative, text, trailing characters and an empty value all leave the wait unscaled.
  for (const char* bad : {"0", "-3", "x", "10x", ""}) {
    ::setenv("ORVALIX_TEST_TIME_SCALE", bad, 1);
    EXPECT_EQ(scaled(30s), 30s) << bad;
  }
  ::unsetenv("ORVALIX_TEST_TIME_SCALE");
  EXPECT_EQ(scaled(60s), 60s);
}

// With a scale of 1000 the 30 s limit passes after 30 ms, while the text must still say 30 s. The
// 2 s bound shows that neither the nominal limit nor the hour's timer was waited out.
TEST(TimeLimit, SilentOperationIsCancelledWithTheNominalText) {
  ::setenv("ORVALIX_TEST_TIME_SCALE", "1000", 1);
  auto start = std::chrono::steady_clock::now();
  try {
    run(limited(&never));
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()), timed_out_text("STATUS", 30s));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  ::unsetenv("ORVALIX_TEST_TIME_SCALE");
}

TEST(TimeLimit, FailureEndsTheRaceAtOnce) {
  auto start = std::chrono::steady_clock::now();
  try {
    run(limited(&fails));
    FAIL();
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()), "boom");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);  // not the 30 s of the limit
}

// Only building is checked, for both values of the flag.
TEST(Connector, BrokenTrustSettingsStillBuild) {
  EXPECT_NO_THROW(build_tls_connector(false));
  EXPECT_NO_THROW(build_tls_connector(true));
}

}  // namespace
