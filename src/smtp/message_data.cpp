/*
 * Builds new strings from a message held in memory. strip_bcc walks the header lines up to the
 * first blank one, with one flag carrying a field's fate over to its folded lines. dot_stuff runs
 * to_crlf first, so a line feed is then the sole sign of a new line.
 */
#include "smtp/message_data.hpp"

#include <algorithm>
#include <cctype>

namespace orvalix::smtp {
namespace {

// Blanks before the colon are ignored, so "BCC :" matches while "Bcc-Note:" does not.
bool is_bcc_line(std::string_view line) {
  std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return false;
  std::string_view name = line.substr(0, colon);
  while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
  return name.size() == 3 && std::tolower(static_cast<unsigned char>(name[0])) == 'b' &&
         std::tolower(static_cast<unsigned char>(name[1])) == 'c' &&
         std::tolower(static_cast<unsigned char>(name[2])) == 'c';
}

bool is_blank_line(std::string_view line) { return line == "\n" || line == "\r\n"; }

}  // namespace

std::string strip_bcc(std::string_view message) {
  std::string out;
  out.reserve(message.size());
  std::size_t pos = 0;
  bool dropping = false;
  while (pos < message.size()) {
    std::size_t end = message.find('\n', pos);
    std::size_t next = end == std::string_view::npos ? message.size() : end + 1;
    std::string_view line = message.substr(pos, next - pos);
    if (is_blank_line(line)) {
      // The header block ends here; the body goes out untouched.
      out.append(message.substr(pos));
      return out;
    }
    bool continuation = line.front() == ' ' || line.front() == '\t';
    // A folded line keeps the decision made for the field above it, so a Bcc list spread over
    // several lines goes as a whole.
    if (!continuation) dropping = is_bcc_line(line);
    if (!dropping) out.append(line);
    pos = next;
  }
  return out;
}

std::string to_crlf(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 32);
  for (std::size_t i = 0; i < message.size(); ++i) {
    char c = message[i];
    if (c == '\r' || c == '\n') {
      // Skips the LF of a CR LF pair, which would otherwise yield two line endings.
      if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') ++i;
      out.append("\r\n");
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string dot_stuff(std::string_view data) {
  const std::string lines = to_crlf(data);
  std::string out;
  out.reserve(lines.size() + lines.size() / 64 + 5);
  // Every LF in `lines` ends a line, and only there may a "." need doubling.
  bool line_start = true;
  for (char c : lines) {
    if (line_start && c == '.') out.push_back('.');
    out.push_back(c);
    line_start = c == '\n';
  }
  // Empty input leaves line_start true, hence the second test: "" becomes "\r\n.\r\n", and "a\n.b"
  // becomes "a\r\n..b\r\n.\r\n".
  if (!line_start || out.empty()) out.append("\r\n");
  out.append(".\r\n");
  return out;
}

}  // namespace orvalix::smtp
