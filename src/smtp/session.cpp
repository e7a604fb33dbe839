/*
 * Drives one connection by pairing a stream with a ReplyReader. The public calls wrap the private
 * coroutines in waited, so the limit spans all the reads or writes inside them, and stream errors
 * come out as Network errors.
 */
#include "smtp/session.hpp"

#include <array>

#include <asio/error.hpp>

#include "net/connector.hpp"
#include "net/time_limit.hpp"

namespace orvalix::smtp {

Session::Session(net::Stream stream, std::chrono::seconds wait_limit)
    : stream_(std::move(stream)), wait_limit_(wait_limit) {}

asio::awaitable<Reply> Session::read_reply() { co_return co_await waited(wait_limit_, receive_reply()); }

asio::awaitable<Reply> Session::receive_reply() {
  std::array<char, 4096> buffer;
  for (;;) {
    // The reader is asked first because an earlier read may have delivered this reply already;
    // waiting for more bytes could then stall until the limit.
    if (auto reply = reader_.next()) co_return std::move(*reply);
    std::size_t n = 0;
    try {
      n = co_await stream_.read_some(asio::buffer(buffer));
    } catch (const asio::system_error& error) {
      if (error.code() == asio::error::eof) throw Error(ErrorKind::Network, "connection closed by the server");
      throw Error(ErrorKind::Network, net::error_cause(error));
    }
    reader_.feed(std::string_view(buffer.data(), n));
  }
}

asio::awaitable<void> Session::write(std::string_view bytes) { co_await waited(wait_limit_, send_all(bytes)); }

asio::awaitable<void> Session::send_all(std::string_view bytes) {
  try {
    co_await stream_.write_all(asio::buffer(bytes.data(), bytes.size()));
  } catch (const asio::system_error& error) {
    throw Error(ErrorKind::Network, net::error_cause(error));
  }
}

// The write and the reply each get the full limit, so one command may take up to twice
// wait_limit_.
asio::awaitable<Reply> Session::command(std::string_view line) {
  co_await write(line);
  co_return co_await read_reply();
}

// Moves the stream out, so this session can do no further reads or writes afterwards.
net::Stream Session::take_stream() {
  if (reader_.has_pending()) throw Error(ErrorKind::Response, "unexpected data after the STARTTLS reply");
  return std::move(stream_);
}

}  // namespace orvalix::smtp
