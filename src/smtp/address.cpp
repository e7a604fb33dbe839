/*
 * Checks an address in stages, each with its own message: characters that are refused anywhere,
 * the split at "@", then the user and the domain. The user may be a dot-atom or a quoted string,
 * the domain a host name or a bracketed IP literal. Only the syntax is judged; nothing is looked
 * up.
 */
#include "smtp/address.hpp"

#include <algorithm>
#include <cstring>

#include <asio/ip/address.hpp>

namespace orvalix::smtp {
namespace {

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// RFC 5322 atext, with every non-ASCII byte counted as a letter (RFC 6531).
bool is_atext(unsigned char c) {
  // strchr also finds the string's terminating NUL, so a zero byte would pass here; check_address
  // refuses control characters before it comes to this.
  return is_alnum(c) || c >= 0x80 || std::strchr("!#$%&'*+-/=?^_`{|}~", c) != nullptr;
}

bool valid_dot_atom(std::string_view user) {
  if (user.empty() || user.front() == '.' || user.back() == '.') return false;
  for (std::size_t i = 0; i < user.size(); ++i) {
    auto c = static_cast<unsigned char>(user[i]);
    if (c == '.') {
      // Reading one past i stays in range, because a dot in the last place was refused above.
      if (user[i + 1] == '.') return false;
    } else if (!is_atext(c)) {
      return false;
    }
  }
  return true;
}

bool valid_quoted(std::string_view user) {
  if (user.size() < 2 || user.front() != '"' || user.back() != '"') return false;
  for (std::size_t i = 1; i + 1 < user.size(); ++i) {
    auto c = static_cast<unsigned char>(user[i]);
    if (c == '\\') {
      // Skips the escaped character, which may not be the closing quote: in "a\" the backslash
      // would consume it and leave the string open.
      if (++i + 1 >= user.size()) return false;
    } else if (c == '"') {
      return false;
    }
  }
  return true;
}

bool valid_label(std::string_view label) {
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  return std::all_of(label.begin(), label.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return is_alnum(c) || c == '-' || c >= 0x80;
  });
}

bool valid_domain(std::string_view domain) {
  if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
    std::string_view literal = domain.substr(1, domain.size() - 2);
    asio::error_code ec;
    // The tag is matched in exactly this case: [IPv6:::1] leaves "::1" to parse, while an IPv6
    // address without the tag fails the is_v4 test below.
    if (literal.substr(0, 5) == "IPv6:") {
      auto a = asio::ip::make_address(std::string(literal.substr(5)), ec);
      return !ec && a.is_v6();
    }
    auto a = asio::ip::make_address(std::string(literal), ec);
    return !ec && a.is_v4();
  }
  if (domain.empty() || domain.size() > 253) return false;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = domain.find('.', start);
    // For "a.b" this takes "a", then "b" up to the end; a trailing or doubled dot gives an empty
    // label, which valid_label refuses.
    std::string_view label = domain.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!valid_label(label)) return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

}  // namespace

bool is_ascii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::optional<std::string> check_address(std::string_view address) {
  // Control characters would break the command line the address goes into.
  if (std::any_of(address.begin(), address.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return "Invalid input";
  }
  if (address.find_first_of("<>") != std::string_view::npos) return "Unbalanced angle bracket";
  // The last "@" divides the address, since a quoted user may hold one itself: "a@b"@example.com
  // has the domain example.com.
  std::size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return "Missing domain or user";
  std::string_view user = address.substr(0, at);
  std::string_view domain = address.substr(at + 1);
  if (!valid_dot_atom(user) && !valid_quoted(user)) return "Invalid email user";
  if (!valid_domain(domain)) return "Invalid email domain";
  return std::nullopt;
}

}  // namespace orvalix::smtp
