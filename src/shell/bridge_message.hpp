#pragma once
// Reading one bridge message: the JSON text a page posts, or a line the test
// host reads, into a command call. Pure: text in, a message or an error text
// out, so it can be tested and fuzzed on its own.
//
// The envelope is one JSON object:
//   cmd     string, required     the command's name
//   args    object, optional     its arguments ({} when left out)
//   id      integer or string    the caller's tag for the answer (test host lines)
//   label   string               the window the call claims to come from
//   page    unsigned integer     the page load it claims to come from
//   origin  "own" or "foreign"   whether it claims the program's own origin
// A web view knows its caller itself and uses only cmd and args; the test
// host, one process playing many pages, takes the caller from the line.
// Members of other names are ignored. A field that is present must have its
// type, also where the caller then ignores the field.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/outcome.hpp"

namespace orvalix::shell {

// Nesting is bounded because copying, comparing and printing a JSON value
// recurse once per level: a message nested hundreds of thousands of levels
// deep overflows the stack of whoever touches it after the parser. Real
// messages nest a few levels (envelope, arguments, a configuration record or
// a list of SQL values); 128 leaves room for any payload a page builds and
// costs a few kilobytes of stack when recursed.
inline constexpr std::size_t kMaxBridgeMessageDepth = 128;

// The largest messages carry one mail message as base64 text, and at most
// twice over: archive:add_message takes the raw message and its decoded
// attachments, each at most the 64 MiB the IMAP side takes for a message
// (85.4 MiB as base64). Backup archives are written by the native side entry
// by entry, so no call carries a whole archive. 192 MiB leaves room for the
// envelope and the other arguments; a page posting more is a runaway, and the
// host refuses it before it parses a byte.
inline constexpr std::size_t kMaxBridgeMessageBytes = std::size_t{192} << 20;

struct BridgeLimits {
  std::size_t max_bytes = kMaxBridgeMessageBytes;
  // Levels of arrays and objects, the envelope itself being the first.
  std::size_t max_depth = kMaxBridgeMessageDepth;
};

struct BridgeMessage {
  std::string command;
  base::Json args = base::Json::object();
  base::Json id;  // null when absent, else an integer or a string
  std::optional<std::string> label;
  std::optional<std::uint64_t> page;
  std::optional<bool> own_origin;
};

struct BridgeMessageError {
  std::string text;
  // The envelope's id when it was read before the fault, so a caller that
  // matches answers by id still gets its answer; null otherwise.
  base::Json id;
};

using BridgeMessageResult = std::variant<BridgeMessage, BridgeMessageError>;

// Refuses texts over limits.max_bytes before parsing, and nesting deeper than
// limits.max_depth while parsing, before any value is copied. A text that is
// no JSON is refused with the byte where reading failed, counted from 1. Every input
// gets a message or an error (only std::bad_alloc escapes); the work is
// linear in the text and never recurses.
BridgeMessageResult read_bridge_message(std::string_view text, const BridgeLimits& limits = {});

// An error text as the page receives it: the engine takes it as a C string,
// so a NUL (a host name or a server's text can hold one) is written "\0"
// rather than ending the text there. Nothing else is changed.
std::string page_error_text(std::string_view text);

// The answer to a message from a frame inside the page (it lacks the key the
// top frame's bootstrap puts before each message).
inline constexpr std::string_view kBridgeMessageNotFromMainFrame = "bridge message not from the main frame";

// The answer to a message that is not even text (the web view hands over
// something other than a string or an object).
inline constexpr std::string_view kBridgeMessageNotAnObject = "malformed bridge message: not a JSON object";

}  // namespace orvalix::shell
