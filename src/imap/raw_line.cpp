#include "imap/raw_line.hpp"

#include <array>
#include <stdexcept>

#include <glib.h>

#include <asio/error.hpp>
#include <asio/system_error.hpp>

#include "imap/client.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {

// ---- reader --------------------------------------------------------------------

asio::awaitable<bool> RawReader::fill() {
  if (start_ > 0) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  std::array<char, 8192> chunk;
  std::size_t n = 0;
  try {
    n = co_await stream_.read_some(asio::buffer(chunk));
  } catch (const asio::system_error& error) {
    if (error.code() == asio::error::eof) co_return false;
    throw;
  }
  buffer_.append(chunk.data(), n);
  co_return n > 0;
}

asio::awaitable<std::optional<std::string>> RawReader::read_line() {
  std::size_t scanned = 0;  // bytes after start_ already searched
  for (;;) {
    std::size_t lf = buffer_.find('\n', start_ + scanned);
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(start_, lf + 1 - start_);
      start_ = lf + 1;
      co_return line;
    }
    scanned = buffer_.size() - start_;
    if (scanned > limits_.max_line) {
      throw std::length_error("line longer than " + std::to_string(limits_.max_line) + " bytes");
    }
    if (!co_await fill()) {
      if (buffer_.size() == start_) co_return std::nullopt;
      std::string last = buffer_.substr(start_);
      start_ = buffer_.size();
      co_return last;
    }
  }
}

asio::awaitable<std::string> RawReader::read_exact(std::size_t n) {
  std::string out;
  std::size_t have = std::min(n, buffer_.size() - start_);
  out.reserve(n);
  out.append(buffer_, start_, have);
  start_ += have;
  while (out.size() < n) {
    std::array<char, 8192> chunk;
    std::size_t want = std::min(chunk.size(), n - out.size());
    std::size_t got = co_await stream_.read_some(asio::buffer(chunk.data(), want));
    out.append(chunk.data(), got);
  }
  co_return out;
}

asio::awaitable<void> RawReader::write_all(std::string_view bytes) {
  co_await stream_.write_all(asio::buffer(bytes.data(), bytes.size()));
}

std::string raw_io_text(const std::exception& error) {
  if (auto* system = dynamic_cast<const asio::system_error*>(&error)) return system->code().message();
  return error.what();
}

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

bool valid_utf8(std::string_view text) {
  return g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr);
}

}  // namespace

asio::awaitable<std::string> raw_send_and_wait(RawReader& reader, std::string_view tag, std::string_view command,
                                               bool answer_continuations) {
  const std::string name(tag);
  try {
    co_await reader.write_all(command);
  } catch (const std::exception& error) {
    throw net::Failure(name + " write: " + raw_io_text(error));
  }
  const std::string ok = name + " OK", no = name + " NO", bad = name + " BAD";
  std::string response;
  for (;;) {
    std::optional<std::optional<std::string>> got;
    try {
      got = co_await net::within_or_nothing(kRawLineLimit, reader.read_line());
    } catch (const std::exception& error) {
      throw net::Failure(name + " read: " + raw_io_text(error));
    }
    if (!got) throw net::Failure(name + ": timeout");
    if (!*got) throw net::Failure(name + ": connection closed");
    std::string& line = **got;
    if (!valid_utf8(line)) throw net::Failure(name + " read: stream did not contain valid UTF-8");
    if (response.size() + line.size() > reader.limits().max_response) {
      throw net::Failure(name + " read: response longer than " + std::to_string(reader.limits().max_response) +
                         " bytes");
    }
    response += line;
    if (starts_with(line, ok)) co_return response;
    if (starts_with(line, no) || starts_with(line, bad)) throw net::Failure(name + " failed: " + line);
    if (answer_continuations && starts_with(line, "+")) {
      try {
        co_await reader.write_all("\r\n");
      } catch (const std::exception& error) {
        throw net::Failure(name + " write: " + raw_io_text(error));
      }
    }
  }
}

asio::awaitable<net::Stream> raw_connect(const ImapConfig& config) {
  if (config.security == "starttls") co_return co_await connect_starttls(config);
  co_return co_await connect_stream(config);
}

}  // namespace orvalix::imap
