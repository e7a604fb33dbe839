#pragma once
// Builds command lines. Every value that goes on the line is checked first:
// CR, LF and NUL are refused ("invalid character in input: '…'", the
// character itself between the quotes); ASCII values go as quoted strings
// with backslash and double quote escaped, other values as literals. Pure.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::imap {

// what() is the text after "validate: " in a cause.
struct ValidationError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Arg {
  enum class Kind { Atom, String, Literal };
  Kind kind;
  std::string text;
  static Arg atom(std::string_view text) { return {Kind::Atom, std::string(text)}; }   // written as given
  static Arg string(std::string_view text) { return {Kind::String, std::string(text)}; }  // quoted or literal
  // Always a synchronising literal, its bytes sent unchecked (APPEND's message).
  static Arg literal(std::string_view bytes) { return {Kind::Literal, std::string(bytes)}; }
};

// A command as it goes out: the first segment is sent at once; each further
// segment follows a literal announcement ("{N}\r\n" ending the segment
// before it) and is sent only after the server's continuation request.
struct Command {
  std::vector<std::string> segments;
};

// Throws ValidationError before anything is built when a value is refused.
Command write_command(std::string_view tag, std::string_view verb, const std::vector<Arg>& args);

// The quoted form alone ("a\"b" for a"b); throws ValidationError as above and
// for non-ASCII text, which cannot be quoted.
std::string quote(std::string_view text);

// Refuses CR, LF or NUL, in that order of precedence (a line feed is named
// before a carriage return anywhere in the value).
void validate_line_value(std::string_view text);

}  // namespace orvalix::imap
