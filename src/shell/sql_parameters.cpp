#include "shell/sql_parameters.hpp"

#include <utility>
#include <vector>

namespace orvalix::shell::sql {

namespace {

// SQLite's identifier characters.
bool id_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' ||
         c == '$';
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The index just past a quoted run opened at `at` and closed by `close`,
// a doubled `close` standing for itself; the end when it is not closed.
std::size_t past_quoted(std::string_view q, std::size_t at, char close, bool doubles) {
  for (std::size_t i = at + 1; i < q.size(); ++i) {
    if (q[i] != close) continue;
    if (doubles && i + 1 < q.size() && q[i + 1] == close) {
      ++i;
      continue;
    }
    return i + 1;
  }
  return q.size();
}

}  // namespace

std::optional<std::string> positional_parameters(std::string_view query, std::size_t max_number) {
  std::string out(query);
  std::size_t converted = 0;
  // Whether the numbers met so far are 1, 2, 3, ... in the text's order.
  bool in_order = true;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // where each "$k" starts, and its length
  std::size_t i = 0;
  while (i < query.size()) {
    const char c = query[i];
    const char next = i + 1 < query.size() ? query[i + 1] : '\0';
    if (c == '-' && next == '-') {
      const auto end = query.find('\n', i);
      i = end == std::string_view::npos ? query.size() : end + 1;
    } else if (c == '/' && next == '*') {
      const auto end = query.find("*/", i + 2);
      i = end == std::string_view::npos ? query.size() : end + 2;
    } else if (c == '\'' || c == '"' || c == '`') {
      i = past_quoted(query, i, c, true);
    } else if (c == '[') {
      i = past_quoted(query, i, ']', false);
    } else if (c == '$') {
      std::size_t j = i + 1;
      std::size_t number = 0;
      while (j < query.size() && digit(query[j])) {
        number = number * 10 + static_cast<std::size_t>(query[j] - '0');
        if (number > max_number) return std::nullopt;
        ++j;
      }
      if (j == i + 1 || query[i + 1] == '0' || number == 0) return std::nullopt;
      // SQLite's tokenizer runs a name on through these.
      if (j < query.size() && (id_char(query[j]) || query[j] == '(' ||
                               (query[j] == ':' && j + 1 < query.size() && query[j + 1] == ':'))) {
        return std::nullopt;
      }
      out[i] = '?';
      ++converted;
      in_order = in_order && number == converted;
      spans.emplace_back(i, j - i);
      i = j;
    } else if (c == '?' || c == ':' || c == '@' || c == '#') {
      return std::nullopt;
    } else if (id_char(c)) {
      // A word or a number, a "$" within it included.
      while (i < query.size() && id_char(query[i])) ++i;
    } else {
      ++i;
    }
  }
  if (converted == 0) return std::nullopt;
  // SQLite numbers each bare "?" one past the last, which is k here; a "?k"
  // of more than one digit has its name looked up again in the statement's
  // list when the statement is compiled, once per parameter.
  if (in_order) {
    for (const auto& [at, length] : spans) out.replace(at, length, "?" + std::string(length - 1, ' '));
  }
  return out;
}

}  // namespace orvalix::shell::sql
