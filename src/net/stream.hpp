#pragma once
// The byte stream under a protocol session: TLS over TCP, or TCP alone.
// Owned by the session built on it; dropping it closes the socket.
#include <cstddef>
#include <memory>
#include <string_view>
#include <variant>

#include <asio/awaitable.hpp>
#include <asio/buffer.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl/context.hpp>
#include <asio/ssl/stream.hpp>

namespace orvalix::net {

using Socket = asio::ip::tcp::socket;
using TlsSocket = asio::ssl::stream<Socket>;

class Stream {
 public:
  explicit Stream(Socket plain);
  // The context is kept alive with the TLS session that was made from it.
  Stream(std::unique_ptr<TlsSocket> tls, std::shared_ptr<asio::ssl::context> context);
  Stream(Stream&&) noexcept = default;
  Stream& operator=(Stream&&) noexcept = default;

  // Throws asio::system_error (asio::error::eof when the peer closed).
  asio::awaitable<std::size_t> read_some(asio::mutable_buffer buffer);
  // Writes every byte; a write that accepts nothing is a failure.
  asio::awaitable<void> write_all(asio::const_buffer buffer);
  // TLS: ends the TLS session, then the sending side; plain: the sending side.
  asio::awaitable<void> shutdown();

  bool is_tls() const { return tls_ != nullptr; }
  // "ImapStream::Tls" style debug names are built from this: "Tls" or "Plain".
  std::string_view kind_name() const { return is_tls() ? "Tls" : "Plain"; }
  Socket& lowest_layer();

 private:
  std::unique_ptr<Socket> plain_;
  std::unique_ptr<TlsSocket> tls_;
  std::shared_ptr<asio::ssl::context> context_;
};

}  // namespace orvalix::net
