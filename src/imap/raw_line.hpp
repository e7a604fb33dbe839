#pragma once
// The raw line path: IMAP spoken line by line over a stream, without the
// session's framer and parser, for servers whose answers the session cannot
// use. Fixed tags: a1 login, a2 SELECT, a3 UID FETCH, a4 LOGOUT.
// Its line parsers are in raw_parse.hpp.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "imap/raw_parse.hpp"
#include "imap/types.hpp"
#include "net/stream.hpp"

namespace orvalix::imap {

// What the raw path holds on to at most: one line, one literal, the response
// text of one exchange, and all literals of one FETCH together.
struct RawLimits {
  std::size_t max_line = 1u << 20;
  std::size_t max_literal = 64u << 20;
  std::size_t max_response = 4u << 20;
  std::size_t max_fetch_total = 512u << 20;
};

// A buffered reader over a raw connection (8192-byte reads). Bytes read from
// the stream but not yet handed out wait for the next call, so lines and
// literals stay in order.
class RawReader {
 public:
  explicit RawReader(net::Stream& stream, RawLimits limits = {}) : stream_(stream), limits_(limits) {}

  // The next line with its LF (or the last bytes before the end of stream);
  // nullopt when the stream ended before any byte. Throws asio::system_error,
  // and std::length_error for a line longer than max_line.
  asio::awaitable<std::optional<std::string>> read_line();
  // Exactly n bytes; throws asio::system_error (eof when the stream ends first).
  asio::awaitable<std::string> read_exact(std::size_t n);
  asio::awaitable<void> write_all(std::string_view bytes);

  net::Stream& stream() { return stream_; }
  const RawLimits& limits() const { return limits_; }

 private:
  asio::awaitable<bool> fill();

  net::Stream& stream_;
  RawLimits limits_;
  std::string buffer_;
  std::size_t start_ = 0;
};

// The text of a failed read or write, as the raw texts quote it.
std::string raw_io_text(const std::exception& error);

// Sends one complete command line and reads up to its tagged completion, at
// most 30 s per line. Returns every line read (line ends kept). Fails with
// "{tag} write: …", "{tag}: timeout", "{tag} read: …", "{tag}: connection
// closed" or "{tag} failed: {the tagged line}". With answer_continuations,
// a continuation request gets an empty line (how a failed SASL exchange is
// brought to its tagged NO); otherwise it is read like any untagged line.
asio::awaitable<std::string> raw_send_and_wait(RawReader& reader, std::string_view tag, std::string_view command,
                                               bool answer_continuations = false);

// Opens a raw connection by the config's security: STARTTLS upgrade for
// "starttls" (the greeting is read there), else TLS or plain TCP.
asio::awaitable<net::Stream> raw_connect(const ImapConfig& config);

// The time a raw line may take (30 s) and a FETCH line (60 s).
inline constexpr std::chrono::seconds kRawLineLimit{30};
inline constexpr std::chrono::seconds kRawFetchLineLimit{60};

}  // namespace orvalix::imap
