#pragma once
// The IMAP layer's failure causes, worded as the commands' texts need them:
//   "no response: code: None, info: Some(\"…\")", "bad response: …",
//   "connection lost", "io: …", "parse: …", "validate: …".
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "imap/response.hpp"

namespace orvalix::imap {

// what() is the cause text, to be placed after "{step} failed: ".
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The text in double quotes, with quotes, backslashes and control characters
// escaped by a backslash (\n, \r, \t, \0, else \u{hex}).
std::string debug_quoted(std::string_view text);

// "None" or "Some(UidValidity(3))"; codes this layer does not know are None
// and stay in the server text instead (see completion_cause).
std::string code_text(const std::optional<ResponseCode>& code);

// The cause of a completion that is not OK: NO → "no response: code: …, info: …",
// BAD → "bad response: …", BYE/PREAUTH where a completion was awaited →
// "io: status: Bye, code: …, information: …".
std::string completion_cause(const StatusResponse& completion);

// Throws Error(completion_cause) unless the completion is OK.
void require_ok(const StatusResponse& completion);

}  // namespace orvalix::imap
