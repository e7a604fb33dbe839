/*
 * Turns received bytes into replies and caller values into command lines and login payloads.
 * ReplyReader assembles a Reply across calls; parse_ehlo reduces the EHLO reply to upper-case
 * words, against which choose_mechanism tests the caller's preferences. The payload and line
 * writers pass each text value through refuse before using it. Failures are thrown as Error, whose
 * text describe composes, while reply_error builds one from a reply for the caller to throw.
 */
#include "smtp/protocol.hpp"

#include <algorithm>
#include <cctype>

namespace orvalix::smtp {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t start = text.find_first_not_of(" \t", pos);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = text.size();
    out.emplace_back(text.substr(start, end - start));
    pos = end;
  }
  return out;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// The first of `forbidden` found in `value`, in the order of `forbidden`.
void refuse(std::string_view value, std::string_view forbidden) {
  // The order of `forbidden` decides which character is reported: with "\n\r\0", a value holding
  // both a NUL and a line feed is reported for the line feed.
  for (char bad : forbidden) {
    if (value.find(bad) == std::string_view::npos) continue;
    std::string shown = bad == '\0' ? "\\0" : bad == '\x01' ? "\\x01" : std::string(1, bad);
    throw Error(ErrorKind::Client, "invalid character in input: '" + shown + "'");
  }
}

// The explicit lengths keep the NUL in these sets; a view built from the bare literal would stop
// in front of it.
constexpr std::string_view kLineBreaksAndNul{"\n\r\0", 3};
constexpr std::string_view kNul{"\0", 1};
constexpr std::string_view kNulAndSoh{"\0\x01", 2};

}  // namespace

// Only the transient and permanent kinds show a code, and a missing one prints as 0. Code 535 with
// cause "denied" gives "permanent error (535): denied".
std::string describe(ErrorKind kind, std::optional<int> code, std::string_view cause) {
  std::string out;
  switch (kind) {
    case ErrorKind::Transient: out = "transient error (" + std::to_string(code.value_or(0)) + ")"; break;
    case ErrorKind::Permanent: out = "permanent error (" + std::to_string(code.value_or(0)) + ")"; break;
    case ErrorKind::Response: out = "response error"; break;
    case ErrorKind::Client: out = "internal client error"; break;
    case ErrorKind::Connection: out = "Connection error"; break;
    case ErrorKind::Network: out = "network error"; break;
    case ErrorKind::Tls: out = "tls error"; break;
  }
  if (!cause.empty()) {
    out += ": ";
    out += cause;
  }
  return out;
}

Error::Error(ErrorKind kind, std::string cause, std::optional<int> code)
    : std::runtime_error(describe(kind, code, cause)), kind_(kind), code_(code) {}

std::string Reply::text() const {
  std::string out;
  for (const std::string& line : lines) {
    if (line.empty()) continue;
    if (!out.empty()) out += ' ';
    out += line;
  }
  return out;
}

// Codes outside 400 to 599 become a Response error with the number in the text and no code() set,
// so a 354 where another reply was due reads "unexpected reply 354 ...".
Error reply_error(const Reply& reply) {
  if (reply.code >= 400 && reply.code < 500) return Error(ErrorKind::Transient, reply.text(), reply.code);
  if (reply.code >= 500 && reply.code < 600) return Error(ErrorKind::Permanent, reply.text(), reply.code);
  return Error(ErrorKind::Response, "unexpected reply " + std::to_string(reply.code) + " " + reply.text());
}

// Takes one line per pass and returns at the first line whose code is followed by a space or by
// nothing. If the bytes run out earlier, the lines read so far stay in partial_ and the next call
// carries on from them. "250-SIZE 100" adds "SIZE 100" and continues; "250 OK" completes the
// reply.
std::optional<Reply> ReplyReader::next() {
  for (;;) {
    std::size_t end = buffer_.find('\n');
    if (end == std::string::npos) {
      // Tested before more bytes are asked for, so a line that never ends cannot make the buffer
      // grow without bound as long as next() follows each feed().
      if (buffer_.size() > kMaxLine) throw Error(ErrorKind::Response, "reply line too long");
      return std::nullopt;
    }
    std::string_view line(buffer_.data(), end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxLine) throw Error(ErrorKind::Response, "reply line too long");
    if (line.size() < 3 || !digit(line[0]) || !digit(line[1]) || !digit(line[2]) ||
        (line.size() > 3 && line[3] != ' ' && line[3] != '-')) {
      throw Error(ErrorKind::Response, "invalid reply line");
    }
    int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    if (!partial_.lines.empty() && code != partial_.code) {
      throw Error(ErrorKind::Response, "reply code changed within a multi-line reply");
    }
    if (partial_.lines.size() >= kMaxLines) throw Error(ErrorKind::Response, "reply too long");
    bool last = line.size() == 3 || line[3] == ' ';
    partial_.code = code;
    partial_.lines.emplace_back(line.size() > 4 ? line.substr(4) : std::string_view());
    // `line` is a view into buffer_, so its text has to be copied out before this erase; `last`
    // was worked out earlier for the same reason.
    buffer_.erase(0, end + 1);
    if (last) {
      Reply done = std::move(partial_);
      // An empty partial_.lines means that no reply is in progress, which both the code comparison
      // and has_pending() rely on, so the moved-from value is reset explicitly.
      partial_ = Reply{};
      return done;
    }
  }
}

bool Capabilities::has(std::string_view keyword) const {
  return std::find(keywords.begin(), keywords.end(), upper(keyword)) != keywords.end();
}

bool Capabilities::offers(std::string_view mechanism) const {
  return std::find(mechanisms.begin(), mechanisms.end(), upper(mechanism)) != mechanisms.end();
}

// Repeated keywords and mechanisms are stored once. "AUTH PLAIN LOGIN" followed by "AUTH=LOGIN"
// leaves one AUTH keyword and the mechanisms PLAIN and LOGIN.
Capabilities parse_ehlo(const Reply& reply) {
  Capabilities caps;
  // The first line names the server; the extensions follow, one a line.
  for (std::size_t i = 1; i < reply.lines.size(); ++i) {
    std::vector<std::string> w = words(reply.lines[i]);
    if (w.empty()) continue;
    std::string keyword = upper(w[0]);
    std::size_t first_mechanism = 1;
    if (keyword.rfind("AUTH=", 0) == 0) {
      // The pre-standard form "AUTH=PLAIN LOGIN".
      w[0] = keyword.substr(5);
      keyword = "AUTH";
      first_mechanism = 0;
    }
    if (keyword == "AUTH") {
      for (std::size_t k = first_mechanism; k < w.size(); ++k) {
        if (!w[k].empty() && !caps.offers(w[k])) caps.mechanisms.push_back(upper(w[k]));
      }
    }
    if (!caps.has(keyword)) caps.keywords.push_back(keyword);
  }
  return caps;
}

std::string_view mechanism_name(Mechanism mechanism) {
  switch (mechanism) {
    case Mechanism::Plain: return "PLAIN";
    case Mechanism::Login: return "LOGIN";
    case Mechanism::Xoauth2: return "XOAUTH2";
  }
  return "";
}

// The caller's order decides, not the server's; nullopt means the two sides share no mechanism.
std::optional<Mechanism> choose_mechanism(const std::vector<Mechanism>& preferred, const Capabilities& caps) {
  for (Mechanism m : preferred) {
    if (caps.offers(mechanism_name(m))) return m;
  }
  return std::nullopt;
}

std::string plain_payload(std::string_view user, std::string_view password) {
  refuse(user, kNul);
  refuse(password, kNul);
  std::string out(1, '\0');
  out += user;
  out += '\0';
  out += password;
  return out;
}

std::string xoauth2_payload(std::string_view user, std::string_view token) {
  refuse(user, kNulAndSoh);
  refuse(token, kNulAndSoh);
  std::string out = "user=";
  out += user;
  // The literal is split because a hex escape takes every hex digit after it: "\x01auth" would
  // read the "a" as part of the escape.
  out += "\x01" "auth=Bearer ";
  out += token;
  out += "\x01\x01";
  return out;
}

std::string login_answer(std::string_view value) {
  refuse(value, kNul);
  return std::string(value);
}

std::string mail_from_line(std::string_view sender, bool smtputf8, bool eight_bit) {
  refuse(sender, kLineBreaksAndNul);
  std::string out = "MAIL FROM:<";
  out += sender;
  out += '>';
  if (smtputf8) out += " SMTPUTF8";
  if (eight_bit) out += " BODY=8BITMIME";
  out += "\r\n";
  return out;
}

std::string rcpt_to_line(std::string_view recipient) {
  refuse(recipient, kLineBreaksAndNul);
  std::string out = "RCPT TO:<";
  out += recipient;
  out += ">\r\n";
  return out;
}

}  // namespace orvalix::smtp
