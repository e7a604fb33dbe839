// The response parser and the cause texts built from completions.
#include <gtest/gtest.h>

#include "imap/errors.hpp"
#include "imap/response.hpp"

using namespace orvalix::imap;

namespace {

TEST(Parser, TaggedCompletionWithKnownCode) {
  // std::get throws when the response was parsed as another kind, so each of these calls also
  // checks the kind.
  auto r = std::get<StatusResponse>(parse_response("A3 OK [READ-WRITE] SELECT completed"));
  EXPECT_EQ(r.tag, std::optional<std::string>("A3"));
  EXPECT_EQ(r.status, Status::Ok);
  ASSERT_TRUE(r.code);
  // A known code is taken out of the text and loses its brackets; the cause table below shows an
  // unknown one staying in the text.
  EXPECT_EQ(r.code->name, "READ-WRITE");
  EXPECT_EQ(r.text, "SELECT completed");
}

// The status word is read in any letter case, and a completion without text gives an empty string
// rather than an error.
TEST(Parser, CompletionWithoutText) {
  auto r = std::get<StatusResponse>(parse_response("A1 ok"));
  EXPECT_EQ(r.status, Status::Ok);
  EXPECT_EQ(r.text, "");
}

TEST(Parser, Continuation) {
  EXPECT_EQ(std::get<Continuation>(parse_response("+ aGk=")).text, "aGk=");
  EXPECT_EQ(std::get<Continuation>(parse_response("+")).text, "");
}

// One LIST line and what it must be parsed into; name only labels the case in the test's own name.
struct ListCase {
  const char* name;
  const char* raw;
  std::vector<std::string> attributes;
  // Empty when the server sends NIL, which means that the folder names have no levels.
  std::optional<std::string> delimiter;
  std::string mailbox;
};

class ListTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(ListTable, Entry) {
  const auto& c = GetParam();
  auto e = std::get<ListEntry>(parse_response(c.raw));
  EXPECT_EQ(e.attributes, c.attributes);
  EXPECT_EQ(e.delimiter, c.delimiter);
  EXPECT_EQ(e.mailbox, c.mailbox);
}

// Only the whole name INBOX is brought to upper case; "inbox.Sub" keeps its spelling. Quoted names
// lose their backslash escapes, but a literal is taken byte for byte: {5} covers S, the quote, e,
// the backslash and t.
INSTANTIATE_TEST_SUITE_P(
    Parser, ListTable,
    ::testing::Values(
        ListCase{"atom", "* LIST (\\HasNoChildren) \"/\" Sent", {"\\HasNoChildren"}, "/", "Sent"},
        ListCase{"inbox_any_case", "* LIST () \".\" inbox", {}, ".", "INBOX"},
        ListCase{"inbox_child_kept", "* LIST () \".\" inbox.Sub", {}, ".", "inbox.Sub"},
        ListCase{"nil_delimiter", "* LIST (\\Noselect) NIL \"x y\"", {"\\Noselect"}, std::nullopt, "x y"},
        ListCase{"escaped_quotes", R"(* LIST () "/" "a\"b\\c")", {}, "/", "a\"b\\c"},
        ListCase{"literal_name", "* LIST (\\Sent \\HasNoChildren) \"/\" {5}\r\nS\"e\\t", {"\\Sent", "\\HasNoChildren"}, "/", "S\"e\\t"},
        ListCase{"gmail", "* LIST (\\All \\HasNoChildren) \"/\" \"[Gmail]/All Mail\"", {"\\All", "\\HasNoChildren"}, "/", "[Gmail]/All Mail"},
        ListCase{"extended_data_ignored", "* LIST () \"/\" Foo (\"CHILDINFO\" (\"SUBSCRIBED\"))", {}, "/", "Foo"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Parser, StatusData) {
  // 4294967296 is 2^32, one more than 32 bits can hold, so the counts have to be kept in 64 bits.
  auto s = std::get<StatusData>(parse_response("* STATUS \"a b\" (MESSAGES 3 unseen 1 UIDNEXT 4294967296)"));
  EXPECT_EQ(s.mailbox, "a b");
  EXPECT_EQ(s.item("MESSAGES"), std::optional<std::uint64_t>(3));
  EXPECT_EQ(s.item("UNSEEN"), std::optional<std::uint64_t>(1));
  EXPECT_EQ(s.item("UIDNEXT"), std::optional<std::uint64_t>(4294967296ull));
  // An item that the server did not send is nullopt, not zero.
  EXPECT_EQ(s.item("UIDVALIDITY"), std::nullopt);
}

TEST(Parser, FetchWithLiteralAndSection) {
  // The literal's {3} covers x, CR and LF; the parser must go on right behind them, at the space
  // before INTERNALDATE. The section name holds spaces and parentheses of its own, yet it is one
  // key.
  auto f = std::get<FetchData>(parse_response(
      "* 12 FETCH (UID 7 FLAGS (\\Seen $Label) BODY[HEADER.FIELDS (A B)] {3}\r\nx\r\n "
      "INTERNALDATE \"01-Jan-2024 10:00:00 +0000\" X NIL)"));
  EXPECT_EQ(f.sequence, 12u);
  ASSERT_TRUE(f.item("UID"));
  EXPECT_EQ(f.item("UID")->text, "7");
  ASSERT_TRUE(f.item("FLAGS"));
  EXPECT_EQ(f.item("FLAGS")->items.size(), 2u);
  ASSERT_TRUE(f.item("BODY[HEADER.FIELDS (A B)]"));
  EXPECT_EQ(f.item("BODY[HEADER.FIELDS (A B)]")->text, "x\r\n");
  EXPECT_EQ(f.item("INTERNALDATE")->kind, Value::Kind::String);
  // An item sent as NIL is present with the kind Nil, which differs from an item that is missing.
  EXPECT_EQ(f.item("X")->kind, Value::Kind::Nil);
}

TEST(Parser, CountsSearchAndOther) {
  auto c = std::get<MessageCount>(parse_response("* 5 exists"));
  EXPECT_EQ(c.number, 5u);
  // The keyword was sent in lower case and is stored in upper case, so callers can compare it with
  // one spelling.
  EXPECT_EQ(c.kind, "EXISTS");
  EXPECT_EQ(std::get<SearchData>(parse_response("* SEARCH 1 4 9")).numbers, (std::vector<std::uint32_t>{1, 4, 9}));
  // A SEARCH without numbers is a valid answer: nothing matched.
  EXPECT_TRUE(std::get<SearchData>(parse_response("* SEARCH")).numbers.empty());
  auto o = std::get<OtherData>(parse_response("* CAPABILITY IMAP4rev1 IDLE"));
  EXPECT_EQ(o.keyword, "CAPABILITY");
  EXPECT_EQ(o.rest, "IMAP4rev1 IDLE");
}

// Broken responses must give a ParseError, never a crash or another exception.
TEST(Parser, MalformedResponsesAreParseErrors) {
  // Among these, {5} announces five bytes where only three follow, and 99999999999 is past the
  // 32-bit limit of 4294967295.
  for (const char* raw : {"", "*", "* ", "A1", "A1 MAYBE", "* LIST", "* LIST (\\X \"/\" a",
                          "* LIST () \"/", "* STATUS x (MESSAGES)", "* 1 FETCH (UID", "* 1 FETCH (BODY[] {5}\r\nab)",
                          "* 99999999999 EXISTS", "* LIST () \"/\" {x}\r\n", "* 1 FETCH (A [)",
                          "* OK [UNCLOSED code"}) {
    EXPECT_THROW(parse_response(raw), ParseError) << raw;
  }
  // The parentheses balance, so the depth of 200 is the only reason to refuse this one. Without a
  // limit on nesting, a server's reply could decide how deep the parser goes.
  std::string deep = "* 1 FETCH (X " + std::string(200, '(') + std::string(200, ')') + ")";
  EXPECT_THROW(parse_response(deep), ParseError);
}

struct CauseCase {
  const char* name;
  const char* raw;
  const char* cause;
};

class CauseTable : public ::testing::TestWithParam<CauseCase> {};

TEST_P(CauseTable, Text) {
  // The cause is built from a parsed line, so these cases cover the parser and the wording
  // together.
  auto r = std::get<StatusResponse>(parse_response(GetParam().raw));
  EXPECT_EQ(completion_cause(r), GetParam().cause);
}

// A known code moves into "code" and leaves the info, while an unknown one stays in the info with
// its brackets. Quotes, backslashes and tabs in the text are escaped. BYE in place of a completion
// has its own wording, with "io" in front and the status named.
INSTANTIATE_TEST_SUITE_P(
    Causes, CauseTable,
    ::testing::Values(
        CauseCase{"no_unknown_code", "A1 NO [AUTHENTICATIONFAILED] Authentication failed.",
                  "no response: code: None, info: Some(\"[AUTHENTICATIONFAILED] Authentication failed.\")"},
        CauseCase{"no_known_code", "A1 NO [TRYCREATE] Mailbox doesn't exist",
                  "no response: code: Some(TryCreate), info: Some(\"Mailbox doesn't exist\")"},
        CauseCase{"numeric_code", "A1 NO [UIDVALIDITY 9] x", "no response: code: Some(UidValidity(9)), info: Some(\"x\")"},
        CauseCase{"bad_escapes", "A1 BAD say \"hi\" \\ \t", "bad response: code: None, info: Some(\"say \\\"hi\\\" \\\\ \\t\")"},
        CauseCase{"no_text", "A1 NO", "no response: code: None, info: None"},
        CauseCase{"bye_as_completion", "A1 BYE going",
                  "io: status: Bye, code: None, information: Some(\"going\")"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
