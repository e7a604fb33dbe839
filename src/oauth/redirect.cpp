#include "oauth/redirect.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orvalix::oauth {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the well-formed UTF-8 sequence at `i`, or 0.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c < 0x80) return 1;
  if ((c & 0xE0) == 0xC0) {
    n = 1;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 2;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k <= n; ++k) {
    if (i + k >= s.size()) return 0;
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  // Overlong forms, surrogates and values beyond U+10FFFF are not UTF-8.
  if ((n == 1 && cp < 0x80) || (n == 2 && cp < 0x800) || (n == 3 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n + 1;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    std::size_t n = sequence_length(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string decode_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '%' && i + 2 < raw.size() && hex_value(raw[i + 1]) >= 0 && hex_value(raw[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(raw[i + 1]) * 16 + hex_value(raw[i + 2])));
      i += 2;
    } else if (c == '+') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  if (!valid_utf8(out)) return std::string(raw);
  return out;
}

std::vector<std::string_view> split_whitespace(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t pos = 0;
  constexpr std::string_view kBlank = " \t\r\n\f\v";
  while (pos < line.size()) {
    std::size_t start = line.find_first_not_of(kBlank, pos);
    if (start == std::string_view::npos) break;
    std::size_t end = line.find_first_of(kBlank, start);
    if (end == std::string_view::npos) end = line.size();
    out.push_back(line.substr(start, end - start));
    pos = end;
  }
  return out;
}

constexpr char kPageText[] =
    "<!DOCTYPE html>\n"
    "<html>\n"
    "<head><title>Orvalix</title></head>\n"
    "<body style=\"font-family: -apple-system, sans-serif; display: flex; align-items: center; "
    "justify-content: center; height: 100vh; margin: 0; background: #0f172a; color: #e2e8f0;\">\n"
    "<div style=\"text-align: center;\">\n"
    "<h1 style=\"margin-bottom: 8px;\">Account Connected!</h1>\n"
    "<p style=\"opacity: 0.7;\">You can close this tab and return to Orvalix.</p>\n"
    "</div>\n"
    "</body>\n"
    "</html>";
constexpr std::string_view kPage(kPageText, sizeof kPageText - 1);
static_assert(kPage.size() == 425);

// The success response is these headers and then the page, byte for byte.
constexpr char kSuccessHeaders[] =
    "HTTP/1.1 200 OK\r\n"
    "Content-Type: text/html\r\n"
    "Content-Length: 425\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Connection: close\r\n"
    "\r\n";

// Two string literals as one, without their terminating zeros.
template <std::size_t A, std::size_t B>
constexpr std::array<char, A + B - 2> joined(const char (&a)[A], const char (&b)[B]) {
  std::array<char, A + B - 2> out{};
  for (std::size_t i = 0; i + 1 < A; ++i) out[i] = a[i];
  for (std::size_t i = 0; i + 1 < B; ++i) out[A - 1 + i] = b[i];
  return out;
}
constexpr auto kSuccessBytes = joined(kSuccessHeaders, kPageText);
constexpr std::string_view kSuccess(kSuccessBytes.data(), kSuccessBytes.size());

constexpr std::string_view kNotFound =
    "HTTP/1.1 404 Not Found\r\n"
    "Content-Length: 0\r\n"
    "Connection: close\r\n"
    "\r\n";

constexpr std::string_view kFailurePage =
    "<!DOCTYPE html>\n<html>\n<head><title>Orvalix</title></head>\n"
    "<body><p>Sign-in did not complete. Return to Orvalix and try again.</p></body>\n</html>";
constexpr std::string_view kFailure =
    "HTTP/1.1 400 Bad Request\r\n"
    "Content-Type: text/html\r\n"
    "Content-Length: 145\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Connection: close\r\n"
    "\r\n"
    "<!DOCTYPE html>\n<html>\n<head><title>Orvalix</title></head>\n"
    "<body><p>Sign-in did not complete. Return to Orvalix and try again.</p></body>\n</html>";
static_assert(kFailurePage.size() == 145);

RedirectVerdict failed(std::string text) {
  RedirectVerdict v;
  v.kind = RedirectVerdict::Kind::Failed;
  v.failure = std::move(text);
  return v;
}

RedirectVerdict passed_over(RedirectVerdict::Kind kind, std::string why) {
  RedirectVerdict v;
  v.kind = kind;
  v.failure = std::move(why);
  return v;
}

}  // namespace

QueryMap parse_query_string(std::string_view path) {
  QueryMap map;
  std::size_t q = path.find('?');
  if (q == std::string_view::npos) return map;
  std::string_view query = path.substr(q + 1);
  query = query.substr(0, query.find('?'));
  std::size_t pos = 0;
  for (;;) {
    std::size_t amp = query.find('&', pos);
    std::string_view piece = query.substr(pos, amp == std::string_view::npos ? std::string_view::npos : amp - pos);
    std::size_t eq = piece.find('=');
    if (eq != std::string_view::npos) {
      map[std::string(piece.substr(0, eq))] = decode_value(piece.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    pos = amp + 1;
  }
  return map;
}

RedirectVerdict parse_auth_code_and_state(std::string_view request, std::string_view expected_state) {
  if (request.empty()) return passed_over(RedirectVerdict::Kind::NotRedirect, "Empty request");
  std::string_view line = request.substr(0, request.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  auto words = split_whitespace(line);
  if (words.size() < 2) return passed_over(RedirectVerdict::Kind::NotRedirect, "No path in request");
  QueryMap query = parse_query_string(words[1]);
  auto code = query.find("code");
  auto state = query.find("state");
  auto error = query.find("error");
  if (code == query.end() && state == query.end() && error == query.end()) {
    return passed_over(RedirectVerdict::Kind::NotRedirect, "No auth code in redirect");
  }
  if (state == query.end()) return passed_over(RedirectVerdict::Kind::OtherState, "No state in redirect");
  if (state->second != expected_state) {
    return passed_over(RedirectVerdict::Kind::OtherState, "OAuth state mismatch \u2014 possible CSRF attack");
  }
  if (error != query.end()) return failed("OAuth error: " + error->second);
  if (code == query.end()) return failed("No auth code in redirect");
  RedirectVerdict v;
  v.kind = RedirectVerdict::Kind::Code;
  v.code = code->second;
  v.state = state->second;
  return v;
}

std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t n = sequence_length(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string_view success_response() { return kSuccess; }
std::string_view success_page() { return kPage; }
std::string_view not_found_response() { return kNotFound; }
std::string_view failure_response() { return kFailure; }

}  // namespace orvalix::oauth
