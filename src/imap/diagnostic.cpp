#include "imap/diagnostic.hpp"

#include <array>
#include <chrono>
#include <exception>

#include <asio/error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/system_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "imap/blocking.hpp"
#include "imap/client.hpp"
#include "imap/mailbox.hpp"
#include "imap/raw_line.hpp"
#include "imap/utf8_lossy.hpp"
#include "net/time_limit.hpp"
#include "base/log.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;
using net::Failure;

constexpr std::size_t kBuffer = 16384;
// The reads before the fetch have no limit of their own in this exchange's
// design; a server that never answers must not hold the command for ever.
constexpr auto kReplyLimit = 30s;
constexpr auto kFetchReadLimit = 5s;
// A server that keeps sending without the tagged line: the fetch step ends
// after this long or this many bytes.
constexpr auto kFetchStepLimit = 120s;
constexpr std::size_t kFetchCap = 1u << 20;

using Buffer = std::array<char, kBuffer>;

asio::awaitable<void> pause(std::chrono::milliseconds ms) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::steady_clock::duration(ms));
  co_await timer.async_wait(asio::use_awaitable);
}

// One read; an end of stream gives nothing.
asio::awaitable<std::string> read_once(net::Stream& stream, Buffer& buffer) {
  std::size_t n = 0;
  try {
    n = co_await stream.read_some(asio::buffer(buffer));
  } catch (const asio::system_error& error) {
    if (error.code() == asio::error::eof) co_return std::string();
    throw;
  }
  co_return std::string(buffer.data(), n);
}

asio::awaitable<std::string> reply(net::Stream& stream, Buffer& buffer, const std::string& failing) {
  std::optional<std::string> got;
  try {
    got = co_await net::within_or_nothing(kReplyLimit, read_once(stream, buffer));
  } catch (const std::exception& error) {
    throw Failure(failing + raw_io_text(error));
  }
  if (!got) throw Failure(failing + "timeout");
  co_return utf8_lossy(*got);
}

asio::awaitable<void> send_line(net::Stream& stream, const std::string& line, const std::string& failing) {
  try {
    co_await stream.write_all(asio::buffer(line.data(), line.size()));
  } catch (const std::exception& error) {
    throw Failure(failing + raw_io_text(error));
  }
}

bool fetch_done(std::string_view text) {
  return text.find("a3 OK") != std::string_view::npos || text.find("a3 NO") != std::string_view::npos ||
         text.find("a3 BAD") != std::string_view::npos;
}

asio::awaitable<std::string> diagnostic_command(ImapConfig config, std::string folder, std::string uid_range) {
  net::Stream stream = co_await raw_connect(config);
  Buffer buffer{};
  std::string transcript;
  if (config.security != "starttls") {
    const std::string failing = "greeting: ";
    std::string greeting = co_await reply(stream, buffer, failing);
    transcript += "S: " + greeting;
  }
  const std::string login = "a1 LOGIN " + *raw_quoted(config.username) + " " + *raw_quoted(config.password) + "\r\n";
  const std::string login_failing = "LOGIN: ", login_read = "LOGIN read: ";
  co_await send_line(stream, login, login_failing);
  std::string logged_in = co_await reply(stream, buffer, login_read);
  transcript += "S: " + logged_in;
  const std::string select = "a2 SELECT " + *raw_quoted(folder) + "\r\n";
  const std::string select_failing = "SELECT: ", select_read = "SELECT read: ";
  co_await send_line(stream, select, select_failing);
  co_await pause(500ms);
  std::string selected = co_await reply(stream, buffer, select_read);
  transcript += "S: " + selected;
  const std::string fetch = "a3 UID FETCH " + uid_range + " (UID FLAGS)\r\n";
  const std::string fetch_failing = "FETCH: ";
  co_await send_line(stream, fetch, fetch_failing);

  std::string response;
  const auto deadline = std::chrono::steady_clock::now() + net::scaled(kFetchStepLimit);
  for (;;) {
    co_await pause(500ms);
    if (std::chrono::steady_clock::now() >= deadline) {
      response += "[timeout]";
      break;
    }
    std::optional<std::string> got;
    std::string failed;
    try {
      got = co_await net::within_or_nothing(kFetchReadLimit, read_once(stream, buffer));
    } catch (const std::exception& error) {
      failed = raw_io_text(error);
    }
    if (!failed.empty()) {
      response += "[read error: " + failed + "]";
      break;
    }
    if (!got) {
      response += "[timeout]";
      break;
    }
    if (got->empty()) break;  // the server closed the connection
    response += utf8_lossy(*got);
    if (fetch_done(response)) break;
    if (response.size() > kFetchCap) {
      response += "[truncated]";
      break;
    }
  }
  transcript += "FETCH response:\n" + response;
  try {
    const std::string logout_line = "a4 LOGOUT\r\n";
    co_await stream.write_all(asio::buffer(logout_line.data(), logout_line.size()));
  } catch (const std::exception&) {
    // The transcript is complete; a connection already gone changes nothing.
  }
  log::record(kLogTarget, log::Level::Info, [&] { return "RAW IMAP DIAGNOSTIC for " + folder + ":\n" + transcript; });
  co_return transcript;
}

}  // namespace

std::string run_raw_fetch_diagnostic(const ImapConfig& config, const std::string& folder,
                                     const std::string& uid_range) {
  if (!raw_quoted(config.username) || !raw_quoted(config.password) || !raw_quoted(folder)) {
    throw Failure("The user name, password and folder must not hold a line break or a NUL");
  }
  if (uid_range.empty() || uid_range.find_first_not_of("0123456789*:,") != std::string::npos) {
    throw Failure("uidRange may hold only digits, \"*\", \":\" and \",\": " + uid_range);
  }
  return run_on_own_loop(diagnostic_command(config, folder, uid_range));
}

}  // namespace orvalix::imap
