#include "imap/flag_list.hpp"

#include <array>

#include "imap/errors.hpp"
#include "imap/writer.hpp"

namespace orvalix::imap {
namespace {

constexpr std::array<std::string_view, 5> kSystemFlags{"Seen", "Answered", "Flagged", "Deleted", "Draft"};

bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool atom_char(unsigned char c) {
  if (c < 0x20 || c >= 0x7f) return false;
  return std::string_view("(){ %*\"\\]").find(static_cast<char>(c)) == std::string_view::npos;
}

[[noreturn]] void refuse_flag(std::string_view name) { throw ValidationError("invalid flag: " + debug_quoted(name)); }

}  // namespace

std::string uid_set_text(std::span<const std::uint32_t> uids) {
  std::string out;
  for (std::uint32_t uid : uids) {
    if (!out.empty()) out.push_back(',');
    out += std::to_string(uid);
  }
  return out;
}

std::string wire_flag(std::string_view name) {
  std::string_view bare = name;
  bool backslash = !bare.empty() && bare.front() == '\\';
  if (backslash) bare.remove_prefix(1);
  for (std::string_view system : kSystemFlags) {
    if (same_letters(bare, system)) return "\\" + std::string(system);
  }
  if (backslash || bare.empty()) refuse_flag(name);
  for (char c : bare) {
    if (!atom_char(static_cast<unsigned char>(c))) refuse_flag(name);
  }
  return std::string(bare);
}

std::string flag_list_text(std::span<const std::string> names) {
  std::string out = "(";
  for (const std::string& name : names) {
    if (out.size() > 1) out.push_back(' ');
    out += wire_flag(name);
  }
  out.push_back(')');
  return out;
}

std::string store_item(bool add, std::span<const std::string> names) {
  return std::string(add ? "+FLAGS " : "-FLAGS ") + flag_list_text(names);
}

std::vector<std::string> parse_flag_list(std::string_view text) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
    throw ValidationError("invalid flag list: " + debug_quoted(text));
  }
  std::string_view inner = text.substr(1, text.size() - 2);
  std::vector<std::string> flags;
  std::size_t pos = 0;
  while (pos < inner.size()) {
    if (inner[pos] == ' ') {
      ++pos;
      continue;
    }
    std::size_t end = inner.find(' ', pos);
    if (end == std::string_view::npos) end = inner.size();
    flags.push_back(wire_flag(inner.substr(pos, end - pos)));
    pos = end;
  }
  return flags;
}

}  // namespace orvalix::imap
