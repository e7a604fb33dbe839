#pragma once
// The server's responses as values, and their parser. Pure: no I/O.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace orvalix::imap {

// A parse failure; what() is the text after "parse: " in a cause.
struct ParseError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

enum class Status { Ok, No, Bad, Bye, Preauth };
std::string_view status_name(Status status);  // "Ok", "No", "Bad", "Bye", "Preauth"

// A bracketed response code: "[UIDVALIDITY 3]" → name "UIDVALIDITY", args "3".
struct ResponseCode {
  std::string name;  // upper-cased
  std::string args;  // the rest inside the brackets, as sent
};

// Tagged completions and untagged OK/NO/BAD/BYE/PREAUTH.
struct StatusResponse {
  std::optional<std::string> tag;  // none for untagged
  Status status = Status::Ok;
  std::optional<ResponseCode> code;
  std::string text;
};

struct Continuation {
  std::string text;  // after "+ ", may be empty
};

// * LIST (attributes) delimiter mailbox
struct ListEntry {
  std::vector<std::string> attributes;  // as sent, e.g. "\\Noselect"
  std::optional<std::string> delimiter;  // none for NIL
  std::string mailbox;                   // unescaped; INBOX in any case becomes "INBOX"
};

// * STATUS mailbox (ITEM n ...)
struct StatusData {
  std::string mailbox;
  std::vector<std::pair<std::string, std::uint64_t>> items;  // names upper-cased
  std::optional<std::uint64_t> item(std::string_view name) const;
};

// * n EXISTS / RECENT / EXPUNGE
struct MessageCount {
  std::uint32_t number = 0;
  std::string kind;  // upper-cased
};

// A parsed IMAP value inside FETCH and other structured data.
struct Value {
  enum class Kind { Nil, Atom, String, List };
  Kind kind = Kind::Nil;
  std::string text;          // Atom and String (strings unescaped, literals as read)
  std::vector<Value> items;  // List
};

// * n FETCH (KEY value ...); keys upper-cased with their section, e.g. "BODY[]".
struct FetchData {
  std::uint32_t sequence = 0;
  std::vector<std::pair<std::string, Value>> items;
  const Value* item(std::string_view key) const;
};

struct SearchData {
  std::vector<std::uint32_t> numbers;
};

// Any other untagged data (CAPABILITY, FLAGS, ENABLED, …): keyword and the rest.
struct OtherData {
  std::string keyword;  // upper-cased
  std::string rest;
};

using Response = std::variant<StatusResponse, Continuation, ListEntry, StatusData, MessageCount,
                              FetchData, SearchData, OtherData>;

// One complete response as the Framer hands it out (no final line end).
// Throws ParseError with a text naming what was wrong.
Response parse_response(std::string_view raw);

}  // namespace orvalix::imap
