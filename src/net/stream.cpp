/*
 * Gives protocol sessions one interface over two transports. Each constructor fills either plain_
 * or tls_, and the methods choose by testing tls_, so a moved-from Stream must not be used.
 */
#include "net/stream.hpp"

#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

namespace orvalix::net {

Stream::Stream(Socket plain) : plain_(std::make_unique<Socket>(std::move(plain))) {}

Stream::Stream(std::unique_ptr<TlsSocket> tls, std::shared_ptr<asio::ssl::context> context)
    : tls_(std::move(tls)), context_(std::move(context)) {}

Socket& Stream::lowest_layer() { return tls_ ? tls_->next_layer() : *plain_; }

asio::awaitable<std::size_t> Stream::read_some(asio::mutable_buffer buffer) {
  if (tls_) co_return co_await tls_->async_read_some(buffer, asio::use_awaitable);
  co_return co_await plain_->async_read_some(buffer, asio::use_awaitable);
}

asio::awaitable<void> Stream::write_all(asio::const_buffer buffer) {
  // One write may take only part of the buffer: if 4 of 10 bytes go out, the next round offers the
  // remaining 6.
  while (buffer.size() > 0) {
    std::size_t n = tls_ ? co_await tls_->async_write_some(buffer, asio::use_awaitable)
                         : co_await plain_->async_write_some(buffer, asio::use_awaitable);
    // Without this, a write that makes no progress would repeat forever.
    if (n == 0) throw asio::system_error(asio::error::broken_pipe);
    buffer += n;
  }
}

asio::awaitable<void> Stream::shutdown() {
  if (tls_) co_await tls_->async_shutdown(asio::use_awaitable);
  asio::error_code ignored;
  lowest_layer().shutdown(Socket::shutdown_send, ignored);
}

}  // namespace orvalix::net
