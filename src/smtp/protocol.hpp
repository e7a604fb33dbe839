#pragma once
// The pure SMTP protocol core: reply reading, EHLO capabilities, the choice
// of SASL mechanism and its payloads, and the client's failure descriptions.
// No I/O here.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::smtp {

// The kinds of failure that lead a description ("permanent error (535): …").
enum class ErrorKind { Transient, Permanent, Response, Client, Connection, Network, Tls };

// A failure of the SMTP exchange; what() is its full description.
class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, std::string cause, std::optional<int> code = std::nullopt);
  ErrorKind kind() const { return kind_; }
  std::optional<int> code() const { return code_; }

 private:
  ErrorKind kind_;
  std::optional<int> code_;
};

// "transient error (451): text", "network error: cause", or the kind alone
// when there is no cause.
std::string describe(ErrorKind kind, std::optional<int> code, std::string_view cause);

struct Reply {
  int code = 0;
  std::vector<std::string> lines;  // the text of each line, without code and separator
  // The lines' texts joined by single spaces.
  std::string text() const;
  bool positive() const { return code >= 200 && code < 400; }
};

// The failure a negative (or otherwise unexpected) reply stands for.
Error reply_error(const Reply& reply);

// Collects replies out of the bytes received. Lines end with CR LF (a bare LF
// is accepted); every line of one reply carries the same code.
class ReplyReader {
 public:
  static constexpr std::size_t kMaxLine = 8192;
  static constexpr std::size_t kMaxLines = 512;

  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // A complete reply, or nullopt when more bytes are needed. Throws Error
  // (Response) on a malformed reply.
  std::optional<Reply> next();
  // Bytes received beyond the replies taken so far.
  bool has_pending() const { return !buffer_.empty() || !partial_.lines.empty(); }

 private:
  std::string buffer_;
  Reply partial_;
};

struct Capabilities {
  std::vector<std::string> keywords;    // upper case, first word of each extension line
  std::vector<std::string> mechanisms;  // upper case, from AUTH (and the old AUTH= form)
  bool has(std::string_view keyword) const;
  bool offers(std::string_view mechanism) const;
};

Capabilities parse_ehlo(const Reply& reply);

enum class Mechanism { Plain, Login, Xoauth2 };
std::string_view mechanism_name(Mechanism mechanism);

// The first of `preferred` that the server announces.
std::optional<Mechanism> choose_mechanism(const std::vector<Mechanism>& preferred, const Capabilities& caps);

// The writers below refuse a value that would change the line or payload it
// goes into with Error (Client) "invalid character in input: '{c}'": a line
// feed or carriage return shown as itself, a NUL as \0 and \x01 as \x01 (texts
// travel as C strings on the way out, so those two are named).

// "\0user\0password" (RFC 4616); NUL, the field separator, refused.
std::string plain_payload(std::string_view user, std::string_view password);
// "user={u}\x01auth=Bearer {t}\x01\x01"; NUL and \x01 refused.
std::string xoauth2_payload(std::string_view user, std::string_view token);
// The user name or password as LOGIN answers it (before base64); NUL refused.
std::string login_answer(std::string_view value);

// "MAIL FROM:<a>[ SMTPUTF8][ BODY=8BITMIME]\r\n"; LF, CR and NUL refused.
std::string mail_from_line(std::string_view sender, bool smtputf8, bool eight_bit);
std::string rcpt_to_line(std::string_view recipient);

}  // namespace orvalix::smtp
