#include "imap/raw_parse.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace orvalix::imap {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// One or more digits after an optional "+": nothing else.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::optional<std::uint32_t> parse_u32(std::string_view text) {
  auto value = parse_unsigned(text, UINT32_MAX);
  if (!value) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  else if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  auto value = parse_unsigned(text, static_cast<std::uint64_t>(INT64_MAX));
  if (!value) return std::nullopt;
  return negative ? -static_cast<std::int64_t>(*value) : static_cast<std::int64_t>(*value);
}

std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> pieces;
  for (;;) {
    std::size_t pos = text.find(at);
    pieces.push_back(text.substr(0, pos));
    if (pos == std::string_view::npos) return pieces;
    text.remove_prefix(pos + 1);
  }
}

bool leap(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Days from 1970-01-01 to the first of January of `year` (none before 1970),
// in closed form so that a far year costs nothing.
std::int64_t days_before_year(std::int64_t year) {
  if (year <= 1970) return 0;
  auto leaps_through = [](std::int64_t y) { return y / 4 - y / 100 + y / 400; };
  std::int64_t last = year - 1;
  return (year - 1970) * 365 + leaps_through(last) - leaps_through(1969);
}

// a*b+c without overflow, or nullopt.
std::optional<std::int64_t> mul_add(std::int64_t a, std::int64_t b, std::int64_t c) {
  std::int64_t product = 0, sum = 0;
  if (__builtin_mul_overflow(a, b, &product) || __builtin_add_overflow(product, c, &sum)) return std::nullopt;
  return sum;
}

}  // namespace

std::optional<std::uint32_t> extract_fetch_uid(std::string_view line) {
  std::size_t at = line.find("UID ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + 4);
  std::size_t end = 0;
  while (end < rest.size() && rest[end] >= '0' && rest[end] <= '9') ++end;
  return parse_u32(rest.substr(0, end));
}

std::optional<std::uint64_t> extract_literal_size(std::string_view line) {
  while (!line.empty() && is_space(line.back())) line.remove_suffix(1);
  if (line.empty() || line.back() != '}') return std::nullopt;
  std::size_t open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  return parse_unsigned(line.substr(open + 1, line.size() - open - 2), UINT64_MAX);
}

std::optional<std::int64_t> parse_internal_date(std::string_view date) {
  std::vector<std::string_view> words;
  for (std::size_t i = 0; i < date.size();) {
    while (i < date.size() && is_space(date[i])) ++i;
    std::size_t begin = i;
    while (i < date.size() && !is_space(date[i])) ++i;
    if (i > begin) words.push_back(date.substr(begin, i - begin));
  }
  if (words.size() < 2) return std::nullopt;
  auto dmy = split(words[0], '-');
  if (dmy.size() != 3) return std::nullopt;
  auto day = parse_u32(dmy[0]);
  if (!day) return std::nullopt;
  static constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string month_name(dmy[1]);
  for (char& c : month_name) c = ascii_lower(c);
  std::size_t month = 0;
  while (month < kMonths.size() && kMonths[month] != month_name) ++month;
  if (month == kMonths.size()) return std::nullopt;
  auto year = parse_i64(dmy[2]);
  if (!year) return std::nullopt;
  auto hms = split(words[1], ':');
  if (hms.size() != 3) return std::nullopt;
  auto hour = parse_i64(hms[0]), minute = parse_i64(hms[1]), second = parse_i64(hms[2]);
  if (!hour || !minute || !second) return std::nullopt;

  std::int64_t offset = 0;
  if (words.size() >= 3) {
    std::string_view zone = words[2];
    bool negative = zone.front() == '-';
    while (!zone.empty() && (zone.front() == '+' || zone.front() == '-')) zone.remove_prefix(1);
    if (zone.size() == 4) {
      auto half = [](std::string_view two) { return parse_i64(two).value_or(0); };
      offset = half(zone.substr(0, 2)) * 3600 + half(zone.substr(2, 2)) * 60;
      if (negative) offset = -offset;
    }
  }
  // Years beyond any real date are refused rather than counted.
  if (*year > 1'000'000'000) return std::nullopt;
  static constexpr std::array<int, 12> kDays{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  std::int64_t days = days_before_year(*year);
  for (std::size_t m = 0; m < month; ++m) days += kDays[m] + (m == 1 && leap(*year) ? 1 : 0);
  days += static_cast<std::int64_t>(*day) - 1;
  auto seconds = mul_add(days, 86400, 0);
  if (seconds) seconds = mul_add(*hour, 3600, *seconds);
  if (seconds) seconds = mul_add(*minute, 60, *seconds);
  if (seconds) seconds = mul_add(1, *second, *seconds);
  if (seconds) seconds = mul_add(1, *seconds, -offset);
  return seconds;
}

std::optional<std::int64_t> extract_internal_date(std::string_view line) {
  static constexpr std::string_view kKey = "INTERNALDATE \"";
  std::size_t at = line.find(kKey);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + kKey.size());
  std::size_t close = rest.find('"');
  if (close == std::string_view::npos) return std::nullopt;
  return parse_internal_date(rest.substr(0, close));
}

std::optional<std::uint32_t> parse_untagged_number(std::string_view line, std::string_view keyword) {
  line = trim(line);
  if (line.size() < 2 || line.substr(0, 2) != "* ") return std::nullopt;
  if (line.size() < 2 + keyword.size() || line.substr(line.size() - keyword.size()) != keyword) return std::nullopt;
  return parse_u32(trim(line.substr(2, line.size() - 2 - keyword.size())));
}

std::optional<std::uint32_t> extract_bracket_number(std::string_view line, std::string_view key) {
  std::string pattern = "[" + std::string(key) + " ";
  std::size_t at = line.find(pattern);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + pattern.size());
  std::size_t close = rest.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return parse_u32(trim(rest.substr(0, close)));
}

std::string extract_flags_from_fetch(std::string_view line) {
  static constexpr std::string_view kKey = "FLAGS (";
  std::size_t at = line.find(kKey);
  if (at == std::string_view::npos) return {};
  std::string_view rest = line.substr(at + kKey.size());
  std::size_t close = rest.find(')');
  if (close == std::string_view::npos) return {};
  return std::string(rest.substr(0, close));
}

std::optional<std::string> raw_quoted(std::string_view value) {
  if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return std::nullopt;
  std::string out = "\"";
  for (char c : value) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace orvalix::imap
