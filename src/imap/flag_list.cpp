/*
 * Turns UIDs and flag names into the text of write commands, and reads a parenthesised flag list
 * back into names. Both set writers cut their input with run_end and spell each piece with
 * run_text, so they compress alike. Flag text in either direction passes through wire_flag, which
 * returns a checked spelling or throws. Nothing is kept between calls.
 */
#include "imap/flag_list.hpp"

#include <array>
#include <cstdint>

#include "imap/errors.hpp"
#include "imap/writer.hpp"

namespace orvalix::imap {
namespace {

constexpr std::array<std::string_view, 5> kSystemFlags{"Seen", "Answered", "Flagged", "Deleted", "Draft"};

// Folds only ASCII A to Z, so the result does not depend on the locale and other bytes must match
// exactly.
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

namespace {

// The run of UIDs from `begin` that goes up (or down) by one at each step;
// its end.
std::size_t run_end(std::span<const std::uint32_t> uids, std::size_t begin) {
  std::size_t end = begin + 1;
  if (end == uids.size()) return end;
  // The first pair fixes the direction: 5,6,7,6 gives the run 5:7 and then a separate 6. The
  // UINT32_MAX tests stop unsigned wrap-around from joining 4294967295 and 0.
  const bool up = uids[end] == uids[begin] + 1 && uids[begin] != UINT32_MAX;
  const bool down = uids[end] + 1 == uids[begin] && uids[end] != UINT32_MAX;
  if (!up && !down) return end;
  while (end < uids.size() && (up ? uids[end - 1] != UINT32_MAX && uids[end] == uids[end - 1] + 1
                                  : uids[end] != UINT32_MAX && uids[end] + 1 == uids[end - 1])) {
    ++end;
  }
  return end;
}

std::string run_text(std::span<const std::uint32_t> uids, std::size_t begin, std::size_t end) {
  std::string text = std::to_string(uids[begin]);
  if (end - begin > 1) text += ":" + std::to_string(uids[end - 1]);
  return text;
}

}  // namespace

std::string uid_set_text(std::span<const std::uint32_t> uids) {
  std::string out;
  for (std::size_t begin = 0; begin < uids.size();) {
    // The end is at least begin + 1, so the loop always advances; a repeated UID starts a new run.
    std::size_t end = run_end(uids, begin);
    if (!out.empty()) out.push_back(',');
    out += run_text(uids, begin, end);
    begin = end;
  }
  return out;
}

std::vector<std::string> uid_set_texts(std::span<const std::uint32_t> uids, std::size_t limit) {
  std::vector<std::string> sets;
  std::string current;
  for (std::size_t begin = 0; begin < uids.size();) {
    std::size_t end = run_end(uids, begin);
    std::string run = run_text(uids, begin, end);
    // The extra 1 is the comma. With a limit of 8, "1:20,25" has 7 bytes and ",30" would make 10,
    // so 30 opens the next set. A run longer than the limit still goes out, alone.
    if (!current.empty() && current.size() + 1 + run.size() > limit) {
      sets.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied before reuse.
      current.clear();
    }
    if (!current.empty()) current.push_back(',');
    current += run;
    begin = end;
  }
  if (!current.empty()) sets.push_back(std::move(current));
  return sets;
}

std::string wire_flag(std::string_view name) {
  std::string_view bare = name;
  bool backslash = !bare.empty() && bare.front() == '\\';
  if (backslash) bare.remove_prefix(1);
  for (std::string_view system : kSystemFlags) {
    if (same_letters(bare, system)) return "\\" + std::string(system);
  }
  // Only one backslash was removed and no system flag matched, so "\Recent" and a lone "\" both
  // end here.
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
  // The size test must come first, since front and back are undefined on an empty view.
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
    // A nested list is not parsed: in "(a (b))" the piece "(b)" reaches wire_flag, which refuses
    // its parenthesis.
    flags.push_back(wire_flag(inner.substr(pos, end - pos)));
    pos = end;
  }
  return flags;
}

}  // namespace orvalix::imap
