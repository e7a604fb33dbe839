/*
 * Runs tagged IMAP commands over one stream as coroutines. send() writes a command segment by
 * segment, waiting for the server's go-ahead between segments, and complete() reads on to the
 * tagged completion; run() does both in turn. Both halves read through read_to_completion(), which
 * takes responses from read() and sorts them into the awaited completion, continuation requests
 * and the rest for the handlers. enter() records along the way whether the session is still in
 * step.
 */
#include "imap/session.hpp"

#include <array>

#include <asio/error.hpp>
#include <asio/system_error.hpp>

namespace orvalix::imap {
namespace {

Error io_error(const asio::system_error& error) {
  if (error.code() == asio::error::eof || error.code() == asio::error::connection_reset ||
      error.code() == asio::error::broken_pipe) {
    return Error("connection lost");
  }
  // TLS "stream truncated" is the peer going away without close_notify.
  if (error.code().category() != asio::system_category() &&
      error.code().message().find("stream truncated") != std::string::npos) {
    return Error("connection lost");
  }
  return Error("io: " + error.code().message());
}

bool starts_with_tag(std::string_view raw, std::string_view tag) {
  // The space check keeps tag "A1" from matching a line that begins "A12 OK"; the size check keeps
  // that index in range.
  return raw.size() > tag.size() && raw.substr(0, tag.size()) == tag && raw[tag.size()] == ' ';
}

}  // namespace

Session::Session(net::Stream stream, FrameLimits limits) : stream_(std::move(stream)), framer_(limits) {}

void Session::enter(State next) {
  // Makes Broken final: a later send() still calls enter(Awaiting), which must not hide the
  // earlier break.
  if (state_ == State::Broken) return;
  state_ = next;
}

asio::awaitable<Response> Session::read() {
  std::array<char, 16384> buffer;
  for (;;) {
    std::optional<std::string> raw;
    try {
      // Buffered bytes are drained before the socket is read, since one read may bring several
      // responses and waiting for more could then stall.
      raw = framer_.next();
    } catch (const FrameError& error) {
      enter(State::Broken);
      throw Error(std::string("parse: ") + error.what());
    }
    if (raw) {
      try {
        co_return parse_response(*raw);
      } catch (const ParseError& error) {
        // The raw text travels with the exception so that read_to_completion() can look for its
        // tag; the state is left alone.
        throw UnreadableResponse(std::string("parse: ") + error.what(), std::move(*raw));
      }
    }
    std::size_t n = 0;
    try {
      n = co_await stream_.read_some(asio::buffer(buffer));
    } catch (const asio::system_error& error) {
      // (A time limit's cancellation ends here too, as operation_aborted.)
      enter(State::Broken);
      throw io_error(error);
    }
    framer_.feed(std::string_view(buffer.data(), n));
  }
}

asio::awaitable<void> Session::write(std::string_view bytes) {
  try {
    co_await stream_.write_all(asio::buffer(bytes.data(), bytes.size()));
  } catch (const asio::system_error& error) {
    enter(State::Broken);
    throw io_error(error);
  }
}

asio::awaitable<void> Session::shutdown() {
  try {
    co_await stream_.shutdown();
  } catch (const asio::system_error& error) {
    throw io_error(error);
  }
}

asio::awaitable<StatusResponse> Session::read_to_completion(const std::string& tag, const Handlers& handlers,
                                                            bool stop_at_continuation, bool& continued) {
  continued = false;
  for (;;) {
    Response response;
    try {
      response = co_await read();
    } catch (const UnreadableResponse& error) {
      // Our own completion must be understood; anything else may be passed over.
      // The framer has consumed it, so the stream stays in step.
      if (starts_with_tag(error.raw, tag)) {
        // The command is over although its outcome is unreadable, so this call fails but the
        // session can take another.
        enter(State::Ready);
        throw Error(error.what());
      }
      if (handlers.unreadable) handlers.unreadable(error.what());
      continue;
    }
    if (auto* status = std::get_if<StatusResponse>(&response)) {
      // A status line without a tag, or with another tag, falls through to the untagged handler.
      if (status->tag && *status->tag == tag) {
        enter(State::Ready);
        co_return std::move(*status);
      }
    }
    if (auto* cont = std::get_if<Continuation>(&response)) {
      if (stop_at_continuation) {
        continued = true;
        // An empty placeholder; the caller must look at continued before using the result.
        co_return StatusResponse{};
      }
      if (!handlers.continuation) {
        // The state stays Awaiting here, so in_step() is false from then on.
        throw Error("parse: encountered unexpected parsed response: continuation request \"" + cont->text + "\"");
      }
      std::string answer = handlers.continuation(*cont);
      answer += "\r\n";
      co_await write(answer);
      continue;
    }
    if (handlers.untagged) handlers.untagged(std::move(response));
  }
}

asio::awaitable<std::string> Session::send(std::string_view verb, const std::vector<Arg>& args,
                                           const Handlers& handlers) {
  // A value refused below still uses up its number: if A3 fails validation, the next command is
  // A4.
  std::string tag = "A" + std::to_string(next_tag_++);
  Command command;
  try {
    command = write_command(tag, verb, args);
  } catch (const ValidationError& error) {
    throw Error(std::string("validate: ") + error.what());
  }
  // Drops a refusal that an earlier send() left uncollected, which complete() would otherwise
  // return for this command.
  refused_.reset();
  enter(State::Awaiting);
  for (std::size_t i = 0; i < command.segments.size(); ++i) {
    co_await write(command.segments[i]);
    // Three segments need two go-aheads; after the last segment the reading is left to complete().
    if (i + 1 == command.segments.size()) break;
    bool continued = false;
    StatusResponse done = co_await read_to_completion(tag, handlers, true, continued);
    if (!continued) {  // the server refused the literal and completed the command
      // Kept for complete(), which would otherwise wait for a second completion that never comes.
      refused_ = std::move(done);
      break;
    }
  }
  co_return tag;
}

asio::awaitable<StatusResponse> Session::complete(const std::string& tag, const Handlers& handlers) {
  if (refused_) {
    StatusResponse done = std::move(*refused_);
    // A moved-from optional still holds a value, so without the reset the next complete() would
    // return it again.
    refused_.reset();
    co_return done;
  }
  bool continued = false;
  co_return co_await read_to_completion(tag, handlers, false, continued);
}

asio::awaitable<StatusResponse> Session::run(std::string_view verb, const std::vector<Arg>& args,
                                             const Handlers& handlers) {
  // Both halves get the handlers, as untagged data may already arrive while send() waits for a
  // go-ahead.
  std::string tag = co_await send(verb, args, handlers);
  co_return co_await complete(tag, handlers);
}

}  // namespace orvalix::imap
