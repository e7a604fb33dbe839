#pragma once
// One IMAP connection: drives the pure framer, parser and writer over a
// net::Stream with co_await. Commands are tagged "A1", "A2", … . Every
// failure is an imap::Error whose text is the cause ("connection lost",
// "io: …", "parse: …", "validate: …", "no response: …").
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "imap/errors.hpp"
#include "imap/framing.hpp"
#include "imap/response.hpp"
#include "imap/writer.hpp"
#include "net/stream.hpp"

namespace orvalix::imap {

// A response that arrived whole but could not be parsed; the stream is still
// in step, so a caller may pass over it and read on.
struct UnreadableResponse : Error {
  UnreadableResponse(const std::string& cause, std::string response) : Error(cause), raw(std::move(response)) {}
  std::string raw;
};

class Session {
 public:
  explicit Session(net::Stream stream, FrameLimits limits = {});
  Session(Session&&) noexcept = default;
  Session& operator=(Session&&) noexcept = default;

  struct Handlers {
    std::function<void(Response&&)> untagged;             // untagged data and other tags' lines
    std::function<void(const std::string&)> unreadable;   // an untagged response that did not parse
    // Answers a continuation request with one line (without CR LF);
    // without this handler a continuation request is a parse failure.
    std::function<std::string(const Continuation&)> continuation;
  };

  // Tags the command, checks its values ("validate: …" before anything is
  // sent), sends it (a literal only after the server's go-ahead) and reads up
  // to its own tagged completion, which is returned whatever its status.
  asio::awaitable<StatusResponse> run(std::string_view verb, const std::vector<Arg>& args,
                                      const Handlers& handlers = {});

  // The two halves of run, for steps whose sending and reading have their own
  // limits: send() returns the tag, complete() reads to that tag's completion.
  asio::awaitable<std::string> send(std::string_view verb, const std::vector<Arg>& args,
                                    const Handlers& handlers = {});
  asio::awaitable<StatusResponse> complete(const std::string& tag, const Handlers& handlers = {});

  // The next response. UnreadableResponse when it did not parse.
  asio::awaitable<Response> read();
  asio::awaitable<void> write(std::string_view bytes);
  asio::awaitable<void> shutdown();

  std::string_view stream_kind() const { return stream_.kind_name(); }

  // Whether what the server sends next can be told apart from the answers to
  // earlier commands: every command sent was read to its completion. False
  // while a command is out, and for good once an exchange broke off (a failed
  // read or write, bytes that could not be framed, a time limit that cancelled
  // it). A refusal (NO, BAD) or a value refused before sending keeps the
  // session in step. A session out of step is dropped, not logged out: a
  // server that stalled would hold LOGOUT too.
  bool in_step() const { return state_ == State::Ready; }

 private:
  enum class State {
    Ready,     // nothing outstanding
    Awaiting,  // a command is on the wire, its completion not yet read
    Broken,    // the exchange broke off; the state never leaves Broken
  };
  // The one place the state changes.
  void enter(State next);

  asio::awaitable<StatusResponse> read_to_completion(const std::string& tag, const Handlers& handlers,
                                                     bool stop_at_continuation, bool& continued);

  net::Stream stream_;
  Framer framer_;
  std::uint32_t next_tag_ = 1;
  std::optional<StatusResponse> refused_;  // a completion that came instead of a literal go-ahead
  State state_ = State::Ready;
};

}  // namespace orvalix::imap
