// Response parser: a cursor over one complete response. Every failure names
// what was expected and where, with the response itself, so a quirky server
// can be turned into a test row from its error text alone.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

#include "imap/framing.hpp"
#include "imap/response.hpp"

namespace orvalix::imap {
namespace {

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

constexpr std::size_t kMaxDepth = 64;  // nesting of parenthesised lists

// Reads one response from left to right. It only views the bytes, so they must outlive it, and
// word and rest return views into the same bytes. A mismatch throws ParseError through fail, so
// callers need no check after a read that returns.
class Cursor {
 public:
  explicit Cursor(std::string_view raw) : raw_(raw) {}

  bool done() const { return pos_ >= raw_.size(); }
  // The end reads as a NUL, which no caller asks for, so expect and accept fail there without a
  // bounds test of their own.
  char peek() const { return done() ? '\0' : raw_[pos_]; }
  std::string_view rest() const { return raw_.substr(std::min(pos_, raw_.size())); }
  void skip(std::size_t n) { pos_ += n; }

  [[noreturn]] void fail(std::string_view expected) const {
    // Only the first 200 bytes are quoted, while the offset counts through the whole response and
    // may lie beyond them.
    std::string shown(raw_.substr(0, 200));
    throw ParseError("expected " + std::string(expected) + " at offset " + std::to_string(pos_) +
                     " in response: " + shown);
  }

  void expect(char c, std::string_view what) {
    if (peek() != c) fail(what);
    ++pos_;
  }
  void space() { expect(' ', "a space"); }
  bool accept(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // Up to a space, a bracket or a parenthesis: atoms, tags, keywords.
  std::string_view word() {
    // The result is empty when the cursor stands on a delimiter or at the end; the callers reject
    // that themselves.
    std::size_t begin = pos_;
    while (!done()) {
      char c = raw_[pos_];
      if (c == ' ' || c == '(' || c == ')' || c == '[' || c == ']' || c == '\r' || c == '\n') break;
      ++pos_;
    }
    return raw_.substr(begin, pos_ - begin);
  }

  std::uint64_t number() {
    std::size_t begin = pos_;
    while (!done() && std::isdigit(static_cast<unsigned char>(raw_[pos_]))) ++pos_;
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(raw_.data() + begin, raw_.data() + pos_, value);
    // A value beyond 64 bits makes from_chars report an error, as no digits do. The position goes
    // back first, so the message names where the number began.
    if (begin == pos_ || ec != std::errc()) {
      pos_ = begin;
      fail("a number");
    }
    (void)end;
    return value;
  }

  std::string quoted() {
    expect('"', "a quoted string");
    std::string out;
    for (;;) {
      if (done()) fail("the end of a quoted string");
      char c = raw_[pos_++];
      if (c == '"') return out;
      // The backslash is dropped and the character after it taken as it is, so an escaped quote
      // does not end the string.
      if (c == '\\') {
        if (done()) fail("an escaped character");
        c = raw_[pos_++];
      }
      out.push_back(c);
    }
  }

  std::string literal() {
    expect('{', "a literal");
    std::size_t close = raw_.find('}', pos_);
    if (close == std::string_view::npos) fail("the end of a literal size");
    // The view runs from the "{" already passed up to the "}": for "{5}" at the start, pos_ is 1
    // and close is 2, giving offset 0 and length 3.
    auto announced = announced_literal(raw_.substr(pos_ - 1, close - pos_ + 2), SIZE_MAX);
    if (!announced) fail("a literal size");
    std::size_t size = *announced;
    pos_ = close + 1;
    accept('\r');
    expect('\n', "a line end after a literal size");
    // Subtracting keeps the test right for a huge announced size, where pos_ + size could wrap.
    // The data is taken by count, so quotes, parentheses and line ends in it have no meaning.
    if (raw_.size() - pos_ < size) fail("literal data");
    std::string out(raw_.substr(pos_, size));
    pos_ += size;
    return out;
  }

  // astring or nstring-like text: quoted, literal or a bare word.
  std::string astring() {
    if (peek() == '"') return quoted();
    if (peek() == '{') return literal();
    std::size_t begin = pos_;
    // Unlike in word, brackets do not end the text, so a mailbox named a[b] is read whole.
    while (!done()) {
      char c = raw_[pos_];
      if (c == ' ' || c == '(' || c == ')' || c == '\r' || c == '\n') break;
      ++pos_;
    }
    if (begin == pos_) fail("a string");
    return std::string(raw_.substr(begin, pos_ - begin));
  }

  Value value(std::size_t depth = 0) {
    // Each nested list costs a stack frame; the limit turns endless parentheses into a ParseError.
    if (depth > kMaxDepth) fail("less deeply nested lists");
    Value v;
    if (accept('(')) {
      v.kind = Value::Kind::List;
      while (!accept(')')) {
        if (done()) fail("a closing parenthesis");
        if (!v.items.empty()) space();
        // Tolerates a blank before the closing parenthesis, as in "(A B )".
        if (accept(')')) break;
        v.items.push_back(value(depth + 1));
      }
      return v;
    }
    if (peek() == '"' || peek() == '{') {
      v.kind = Value::Kind::String;
      v.text = peek() == '"' ? quoted() : literal();
      return v;
    }
    std::size_t begin = pos_;
    while (!done()) {
      char c = raw_[pos_];
      if (c == ' ' || c == '(' || c == ')' || c == '\r' || c == '\n') break;
      if (c == '[') {  // a section inside an atom, e.g. BODY[HEADER.FIELDS (A B)]
        std::size_t close = raw_.find(']', pos_);
        if (close == std::string_view::npos) fail("a closing bracket");
        // Jumps behind the bracket so that blanks and parentheses inside it do not end the atom;
        // what follows, such as <0>, still belongs to it.
        pos_ = close + 1;
        continue;
      }
      ++pos_;
    }
    if (begin == pos_) fail("a value");
    std::string_view text = raw_.substr(begin, pos_ - begin);
    // Only the bare word counts, in any case; a quoted "NIL" was returned above as a string.
    if (iequals(text, "NIL")) return v;
    v.kind = Value::Kind::Atom;
    v.text = std::string(text);
    return v;
  }

 private:
  std::string_view raw_;
  std::size_t pos_ = 0;
};

std::optional<Status> status_of(std::string_view word) {
  if (iequals(word, "OK")) return Status::Ok;
  if (iequals(word, "NO")) return Status::No;
  if (iequals(word, "BAD")) return Status::Bad;
  if (iequals(word, "BYE")) return Status::Bye;
  if (iequals(word, "PREAUTH")) return Status::Preauth;
  return std::nullopt;
}

StatusResponse status_response(Cursor& in, std::optional<std::string> tag, Status status) {
  StatusResponse r{std::move(tag), status, std::nullopt, {}};
  if (!in.accept(' ')) return r;  // "A1 OK" with no text at all
  if (in.peek() == '[') {
    std::string_view rest = in.rest();
    // For "[UIDVALIDITY 7] ok" the code is UIDVALIDITY with the argument "7", and the text is
    // "ok". A code without a blank gets an empty argument.
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) in.fail("the end of a response code");
    std::string_view inside = rest.substr(1, close - 1);
    std::size_t blank = inside.find(' ');
    r.code = ResponseCode{upper(inside.substr(0, blank)),
                          blank == std::string_view::npos ? std::string() : std::string(inside.substr(blank + 1))};
    in.skip(close + 1);
    in.accept(' ');
  }
  r.text = std::string(in.rest());
  return r;
}

ListEntry list_entry(Cursor& in) {
  ListEntry entry;
  in.space();
  in.expect('(', "a list of mailbox attributes");
  while (!in.accept(')')) {
    if (in.done()) in.fail("the end of the mailbox attributes");
    if (!entry.attributes.empty()) in.space();
    std::string_view flag = in.word();
    if (flag.empty()) in.fail("a mailbox attribute");
    entry.attributes.emplace_back(flag);
  }
  in.space();
  if (in.peek() == '"') {
    entry.delimiter = in.quoted();
  } else {
    std::string_view nil = in.word();
    if (!iequals(nil, "NIL")) in.fail("a hierarchy delimiter or NIL");
  }
  in.space();
  entry.mailbox = in.astring();
  // INBOX is case-insensitive in IMAP, so it is stored in one spelling.
  if (iequals(entry.mailbox, "INBOX")) entry.mailbox = "INBOX";
  return entry;  // extended data after the name is not used
}

StatusData status_data(Cursor& in) {
  StatusData data;
  in.space();
  data.mailbox = in.astring();
  in.space();
  in.expect('(', "a list of status items");
  while (!in.accept(')')) {
    if (in.done()) in.fail("the end of the status items");
    if (!data.items.empty()) in.space();
    // In capitals because StatusData::item compares exactly; lookups have to use capitals too.
    std::string name = upper(in.word());
    if (name.empty()) in.fail("a status item");
    in.space();
    data.items.emplace_back(std::move(name), in.number());
  }
  return data;
}

FetchData fetch_data(Cursor& in, std::uint32_t sequence) {
  FetchData data{sequence, {}};
  in.space();
  in.expect('(', "a list of fetch items");
  while (!in.accept(')')) {
    if (in.done()) in.fail("the end of the fetch items");
    if (!data.items.empty()) in.space();
    // Read as a value, not a word, so that BODY[HEADER.FIELDS (A B)] stays one key. The whole key
    // is stored in capitals, brackets' content included, and FetchData::item compares against
    // that.
    Value key = in.value();
    if (key.kind != Value::Kind::Atom) in.fail("a fetch item name");
    in.space();
    data.items.emplace_back(upper(key.text), in.value());
  }
  return data;
}

SearchData search_data(Cursor& in) {
  SearchData data;
  // "* SEARCH" alone gives an empty list, and a blank at the very end is ignored.
  while (in.accept(' ')) {
    if (in.peek() == '(') break;  // (MODSEQ n) at the end
    if (in.done()) break;
    std::uint64_t n = in.number();
    // Checked before the cast, which would otherwise cut a larger number down to a different one.
    if (n > UINT32_MAX) in.fail("a 32-bit number");
    data.numbers.push_back(static_cast<std::uint32_t>(n));
  }
  return data;
}

Response untagged(Cursor& in) {
  in.space();
  // A leading digit marks message data: "12 FETCH (...)" goes on to its items, "23 EXISTS" becomes
  // a count. Otherwise the word is tried as a status before it is taken as a keyword.
  if (std::isdigit(static_cast<unsigned char>(in.peek()))) {
    std::uint64_t n = in.number();
    if (n > UINT32_MAX) in.fail("a 32-bit number");
    in.space();
    std::string kind = upper(in.word());
    if (kind == "FETCH") return fetch_data(in, static_cast<std::uint32_t>(n));
    if (kind.empty()) in.fail("a message data keyword");
    return MessageCount{static_cast<std::uint32_t>(n), std::move(kind)};
  }
  std::string_view word = in.word();
  if (auto status = status_of(word)) return status_response(in, std::nullopt, *status);
  std::string keyword = upper(word);
  if (keyword.empty()) in.fail("a response keyword");
  if (keyword == "LIST") return list_entry(in);
  if (keyword == "STATUS") return status_data(in);
  if (keyword == "SEARCH") return search_data(in);
  in.accept(' ');
  // A keyword without a parser above keeps its text raw, so an unfamiliar response is not an
  // error.
  return OtherData{std::move(keyword), std::string(in.rest())};
}

}  // namespace

std::string_view status_name(Status status) {
  switch (status) {
    case Status::Ok: return "Ok";
    case Status::No: return "No";
    case Status::Bad: return "Bad";
    case Status::Bye: return "Bye";
    case Status::Preauth: return "Preauth";
  }
  return "Ok";
}

std::optional<std::uint64_t> StatusData::item(std::string_view name) const {
  for (const auto& [key, value] : items) {
    if (key == name) return value;
  }
  return std::nullopt;
}

// The first match wins. The pointer leads into `items`, so it is good only while this object lives
// and its items stay unchanged.
const Value* FetchData::item(std::string_view key) const {
  for (const auto& [name, value] : items) {
    if (name == key) return &value;
  }
  return nullptr;
}

Response parse_response(std::string_view raw) {
  Cursor in(raw);
  // The first character decides: "+" is a continuation, "*" an untagged response; anything else
  // has to be a tag, a blank and a status word.
  if (in.accept('+')) {
    in.accept(' ');
    return Continuation{std::string(in.rest())};
  }
  if (in.accept('*')) return untagged(in);
  std::string_view tag = in.word();
  if (tag.empty()) in.fail("a tag, \"*\" or \"+\"");
  in.space();
  auto status = status_of(in.word());
  if (!status) in.fail("a completion status (OK, NO or BAD)");
  return status_response(in, std::string(tag), *status);
}

}  // namespace orvalix::imap
