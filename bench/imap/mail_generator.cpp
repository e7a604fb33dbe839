/*
 * Builds a complete message, headers and MIME body, from a seed and an index, with each random
 * choice drawn from one Random made for that call. The helpers advance this generator by
 * reference, so adding or removing a draw changes what follows in the same message but leaves
 * other messages alone. generate_mail settles date and flags first, then the headers, then a body
 * kind that adds its own Content-Type, and joins the two with an empty line.
 */
#include "mail_generator.hpp"

#include <array>
#include <ctime>
#include <string_view>

namespace orvalix::bench {
namespace {

// splitmix64: small, fast, and good enough to spread sizes and words.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // Only the sum is kept as state; the mixing works on a copy. The added constant is odd, so the
    // state passes through all 64-bit values before it repeats.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // n must not be 0, as the remainder would be undefined.
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
  // Both ends are included: between(5, 16) adds 0 to 11 to 5. lo must not exceed hi.
  std::uint32_t between(std::uint32_t lo, std::uint32_t hi) { return lo + below(hi - lo + 1); }
  bool chance(std::uint32_t percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

constexpr std::array<std::string_view, 48> kWords = {
    "the",      "meeting",  "project",  "report",  "budget",  "review",   "draft",    "schedule",
    "invoice",  "team",     "update",   "please",  "thanks",  "attached", "deadline", "client",
    "quarter",  "release",  "server",   "design",  "notes",   "agenda",   "call",     "friday",
    "monday",   "numbers",  "approve",  "contract", "shipping", "order",  "account",  "question",
    "proposal", "feedback", "version",  "support", "issue",   "fixed",    "tomorrow", "office",
    "travel",   "expenses", "summary",  "changes", "plan",    "weekly",   "customer", "results"};
constexpr std::array<std::string_view, 12> kNames = {"Anna Berg",   "Jonas Keller", "Maria Rossi", "Li Wei",
                                                     "Sam Carter",  "Priya Nair",   "Tomás García", "Eva Novak",
                                                     "Olu Adeyemi", "Kenji Sato",   "Sofia Lind",  "Noah Fischer"};
constexpr std::array<std::string_view, 6> kDomains = {"example.com", "example.org", "mail.example.net",
                                                      "corp.example", "lists.example.org", "shop.example"};
constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kDays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::string address(Random& r) {
  std::string_view name = kNames[r.below(kNames.size())];
  std::string local;
  // Setting bit 0x20 turns an ASCII capital into its small letter. Bytes from 0x80 up are dropped,
  // so Tomás García becomes toms.garca.
  for (char c : name) {
    if (c == ' ') local += '.';
    else if (static_cast<unsigned char>(c) < 0x80) local += static_cast<char>(c | 0x20);
  }
  return local + "@" + std::string(kDomains[r.below(kDomains.size())]);
}

std::string mailbox(Random& r) {
  std::string_view name = kNames[r.below(kNames.size())];
  return "\"" + std::string(name) + "\" <" + address(r) + ">";
}

std::string sentence(Random& r, std::uint32_t words) {
  std::string s;
  for (std::uint32_t i = 0; i < words; ++i) {
    if (i) s += ' ';
    s += kWords[r.below(kWords.size())];
  }
  // Clearing bit 0x20 makes a capital, which works because each word in kWords starts with a small
  // ASCII letter.
  if (!s.empty()) s[0] = static_cast<char>(s[0] & ~0x20);
  return s + ".";
}

// Paragraphs wrapped below 78 columns, to about `size` bytes.
std::string text_body(Random& r, std::size_t size) {
  std::string body, line;
  while (body.size() < size) {
    std::string s = sentence(r, r.between(5, 16));
    // Breaks fall between sentences, and the 1 counts the joining space: a 40-character line takes
    // a 35-character sentence and reaches 76, but one of 36 starts a new line.
    if (line.size() + s.size() + 1 > 76) {
      body += line + "\r\n";
      line.clear();
      if (r.chance(15)) body += "\r\n";
    }
    if (!line.empty()) line += ' ';
    line += s;
  }
  // The unfinished line is added on top of size. The closing CRLF matters to generate_mail, which
  // puts a boundary straight after the text, and a boundary must start a line.
  return body + line + "\r\n";
}

std::string html_body(Random& r, std::size_t size) {
  std::string html = "<html><head><style>p{font-family:Arial}</style></head><body>\r\n";
  while (html.size() < size) {
    html += "<p>" + sentence(r, r.between(8, 30)) + " <a href=\"https://" +
            std::string(kDomains[r.below(kDomains.size())]) + "/t/" + std::to_string(r.next() % 1000000) +
            "\">" + std::string(kWords[r.below(kWords.size())]) + "</a></p>\r\n";
  }
  return html + "</body></html>\r\n";
}

std::string base64_lines(Random& r, std::size_t raw_size, std::string_view magic) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string raw(magic);
  while (raw.size() < raw_size) {
    std::uint64_t v = r.next();
    for (int i = 0; i < 8 && raw.size() < raw_size; ++i) raw += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
  std::string out;
  out.reserve(raw.size() * 4 / 3 + raw.size() / 38 + 8);
  std::size_t column = 0;
  for (std::size_t i = 0; i < raw.size(); i += 3) {
    // Three bytes fill 24 bits, read out as four groups of 6. The unsigned casts stop bytes from
    // 0x80 up from spreading sign bits. A last group of one byte ends in two '='.
    std::uint32_t n = static_cast<unsigned char>(raw[i]) << 16;
    if (i + 1 < raw.size()) n |= static_cast<unsigned char>(raw[i + 1]) << 8;
    if (i + 2 < raw.size()) n |= static_cast<unsigned char>(raw[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += i + 1 < raw.size() ? kAlphabet[(n >> 6) & 63] : '=';
    out += i + 2 < raw.size() ? kAlphabet[n & 63] : '=';
    if ((column += 4) == 76) {
      out += "\r\n";
      column = 0;
    }
  }
  return out + "\r\n";
}

std::string rfc2822_date(std::int64_t when) {
  std::time_t t = static_cast<std::time_t>(when);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char buffer[64];
  // The fixed +0000 relies on gmtime_r giving UTC. %s needs terminated text, which data() provides
  // here because the table entries view whole string literals.
  std::snprintf(buffer, sizeof buffer, "%s, %d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday].data(), tm.tm_mday,
                kMonths[tm.tm_mon].data(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buffer;
}

}  // namespace

// Dates rise strictly with index: each step adds 4700 seconds while the random part stays below
// 3600, so message 0 falls at most 3599 seconds after the start and message 1 at least 4700.
GeneratedMail generate_mail(std::uint64_t seed, std::uint32_t index) {
  // Seeds lie 1000003 apart, so neighbouring seeds share no starting state while index stays below
  // that.
  Random r(seed * 1000003u + index);
  GeneratedMail mail;
  // Three years of mail, oldest first, as a folder fills.
  mail.date = 1609459200 + static_cast<std::int64_t>(index) * 4700 + r.below(3600);
  mail.seen = r.chance(70);
  mail.flagged = r.chance(3);

  std::string h;
  h += "Return-Path: <" + address(r) + ">\r\n";
  h += "Received: from mx" + std::to_string(r.below(9)) + ".example.net (mx.example.net [192.0.2." +
       std::to_string(r.below(250)) + "])\r\n\tby mail.example.com with ESMTPS id " + std::to_string(r.next()) +
       "\r\n\tfor <me@example.com>; " + rfc2822_date(mail.date) + "\r\n";
  h += "Authentication-Results: mail.example.com; dkim=pass header.d=example.org; spf=pass\r\n";
  h += "From: " + mailbox(r) + "\r\n";
  h += "To: \"Me\" <me@example.com>";
  for (std::uint32_t n = r.below(3); n > 0; --n) h += ",\r\n " + mailbox(r);
  h += "\r\n";
  if (r.chance(25)) h += "Cc: " + mailbox(r) + "\r\n";
  std::string subject = sentence(r, r.between(2, 9));
  subject.pop_back();
  if (r.chance(10))
    h += "Subject: =?UTF-8?B?w5xiZXJzaWNodCBmw7xyIGRpZSBXb2NoZQ==?= " + subject + "\r\n";
  else
    h += "Subject: " + std::string(r.chance(30) ? "Re: " : "") + subject + "\r\n";
  h += "Date: " + rfc2822_date(mail.date) + "\r\n";
  h += "Message-ID: <" + std::to_string(seed) + "." + std::to_string(index) + "@mail.example.org>\r\n";
  // index > 0 is tested first because below(0) would divide by zero. The parent is an earlier
  // message, named by the same seed-and-index pattern as its Message-ID, so it need not be
  // generated here.
  if (index > 0 && r.chance(30)) {
    std::string parent = "<" + std::to_string(seed) + "." + std::to_string(r.below(index)) + "@mail.example.org>";
    h += "In-Reply-To: " + parent + "\r\nReferences: " + parent + "\r\n";
  }
  h += "MIME-Version: 1.0\r\n";

  // One draw picks the kind: 0 to 57 plain (58%), 58 to 87 newsletter (30%), 88 to 99 attachments
  // (12%).
  const std::uint32_t kind = r.below(100);
  // The underscore occurs in no word, link or base64 line made here, so the boundary cannot turn
  // up inside a part.
  std::string boundary = "=_b" + std::to_string(r.next());
  std::string body;
  if (kind < 58) {
    // A plain note or reply, a few hundred bytes to a few KB.
    h += "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n";
    body = text_body(r, r.chance(85) ? r.between(200, 3000) : r.between(3000, 20000));
  } else if (kind < 88) {
    // A newsletter: text and HTML, with list headers.
    h += "List-Unsubscribe: <https://lists.example.org/u/" + std::to_string(r.next() % 100000) +
         ">, <mailto:unsubscribe@lists.example.org>\r\nList-Unsubscribe-Post: List-Unsubscribe=One-Click\r\n";
    h += "Content-Type: multipart/alternative; boundary=\"" + boundary + "\"\r\n";
    std::size_t size = r.between(2000, 40000);
    body = "This is a multi-part message in MIME format.\r\n\r\n--" + boundary +
           "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + text_body(r, size / 3) + "--" + boundary +
           "\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" + html_body(r, size) + "--" + boundary + "--\r\n";
  } else {
    // Text with one or two attachments: documents and photos of tens to a few
    // hundred KB, one in two hundred messages a photo of a few MB.
    h += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
    body = "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" +
           text_body(r, r.between(200, 2000));
    std::uint32_t parts = r.chance(20) ? 2 : 1;
    for (std::uint32_t p = 0; p < parts; ++p) {
      bool photo = r.chance(30);
      // Drawn for each part. kind 99 is one message in a hundred, and about half of its parts take
      // the large range, whatever photo says. Sizes are before base64: 150000 bytes become 200000
      // characters plus line ends.
      std::size_t size = kind >= 99 && r.chance(50) ? r.between(1000000, 3000000)
                         : photo                  ? r.between(40000, 300000)
                                                  : r.between(10000, 150000);
      std::string name = std::string(kWords[r.below(kWords.size())]) + "-" + std::to_string(index) +
                         (photo ? ".jpg" : ".pdf");
      body += "--" + boundary + "\r\nContent-Type: " + (photo ? "image/jpeg" : "application/pdf") + "; name=\"" +
              name + "\"\r\nContent-Disposition: attachment; filename=\"" + name +
              "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
              base64_lines(r, size, photo ? std::string_view("\xFF\xD8\xFF\xE0", 4) : std::string_view("%PDF-1.7\n"));
    }
    body += "--" + boundary + "--\r\n";
  }
  mail.bytes = h + "\r\n" + body;
  return mail;
}

}  // namespace orvalix::bench
