#include "imap/writer.hpp"

#include <algorithm>

namespace orvalix::imap {
namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

void validate_line_value(std::string_view text) {
  for (char bad : {'\n', '\r'}) {
    if (text.find(bad) != std::string_view::npos) {
      throw ValidationError(std::string("invalid character in input: '") + bad + "'");
    }
  }
  // A NUL is named, not embedded: texts travel as C strings on the way out.
  if (text.find('\0') != std::string_view::npos) throw ValidationError("invalid character in input: '\\0'");
}

std::string quote(std::string_view text) {
  validate_line_value(text);
  if (!is_ascii(text)) throw ValidationError("non-ASCII text cannot be sent as a quoted string");
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

Command write_command(std::string_view tag, std::string_view verb, const std::vector<Arg>& args) {
  for (const Arg& arg : args) {
    if (arg.kind != Arg::Kind::Literal) validate_line_value(arg.text);
  }
  Command command;
  std::string current = std::string(tag) + " " + std::string(verb);
  for (const Arg& arg : args) {
    current.push_back(' ');
    if (arg.kind == Arg::Kind::Atom) {
      current += arg.text;
    } else if (arg.kind == Arg::Kind::String && is_ascii(arg.text)) {
      current += quote(arg.text);
    } else {
      current += "{" + std::to_string(arg.text.size()) + "}\r\n";
      command.segments.push_back(std::move(current));
      current = arg.text;
    }
  }
  current += "\r\n";
  command.segments.push_back(std::move(current));
  return command;
}

}  // namespace orvalix::imap
