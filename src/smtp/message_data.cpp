#include "smtp/message_data.hpp"

#include <algorithm>
#include <cctype>

namespace orvalix::smtp {
namespace {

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
    if (!continuation) dropping = is_bcc_line(line);
    if (!dropping) out.append(line);
    pos = next;
  }
  return out;
}

std::string dot_stuff(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 64 + 5);
  bool line_start = true;
  for (std::size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (line_start && c == '.') out.push_back('.');
    out.push_back(c);
    line_start = c == '\n' && i > 0 && data[i - 1] == '\r';
  }
  if (data.size() < 2 || data.substr(data.size() - 2) != "\r\n") out.append("\r\n");
  out.append(".\r\n");
  return out;
}

}  // namespace orvalix::smtp
