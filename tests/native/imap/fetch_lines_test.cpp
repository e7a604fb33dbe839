// The pure pieces of the read side: the raw path's line parsers, the lossy
// UTF-8 decoder, the IMAP date check, the new-UID selection and the choice of
// the response that answers a single-message fetch.
#include <gtest/gtest.h>

#include "imap/fetch.hpp"
#include "imap/raw_line.hpp"
#include "imap/search.hpp"
#include "imap/utf8_lossy.hpp"

using namespace orvalix::imap;

// A UID is read as a 32-bit number. Text without a UID item, or with something other than digits
// after it, gives no value rather than 0, so a caller can tell "no UID" from a number.
TEST(RawLineParsers, FetchUid) {
  EXPECT_EQ(extract_fetch_uid("* 12 FETCH (UID 345 FLAGS (\\Seen) BODY[] {3}\r\n"), 345u);
  EXPECT_EQ(extract_fetch_uid("* 12 FETCH (FLAGS (\\Seen))"), std::nullopt);
  EXPECT_EQ(extract_fetch_uid("* 1 FETCH (UID 4294967295)"), 4294967295u);
  // One above 2^32 - 1, the largest UID that fits. Kept in 32 bits it would wrap to 0, so the
  // parser must notice the overflow and refuse it.
  EXPECT_EQ(extract_fetch_uid("* 1 FETCH (UID 4294967296)"), std::nullopt);
  EXPECT_EQ(extract_fetch_uid("* 1 FETCH (UID x)"), std::nullopt);
}

// The size is taken from the braces that end the line; blanks and the line end after them are
// skipped. Zero is a real size and differs from no value, which stands for a line that announces
// no literal. A plus is accepted before the digits but not after them.
TEST(RawLineParsers, LiteralSize) {
  EXPECT_EQ(extract_literal_size("* 1 FETCH (UID 2 BODY[] {2345}\r\n"), 2345u);
  EXPECT_EQ(extract_literal_size("... BODY[] {0}"), 0u);
  EXPECT_EQ(extract_literal_size("... {7} \r\n"), 7u);
  EXPECT_EQ(extract_literal_size("... {+7}"), 7u);
  EXPECT_EQ(extract_literal_size("... {12+}"), std::nullopt);
  EXPECT_EQ(extract_literal_size("... {}"), std::nullopt);
  EXPECT_EQ(extract_literal_size("... {abc}"), std::nullopt);
  EXPECT_EQ(extract_literal_size("* 1 FETCH (UID 2)"), std::nullopt);
  EXPECT_EQ(extract_literal_size("{99999999999999999999}"), std::nullopt);  // beyond 64 bits
}

// One INTERNALDATE line and the Unix time expected from it; std::nullopt means the line must be
// refused.
struct DateCase {
  const char* line;
  std::optional<std::int64_t> seconds;
};

class InternalDate : public ::testing::TestWithParam<DateCase> {};

TEST_P(InternalDate, Seconds) { EXPECT_EQ(extract_internal_date(GetParam().line), GetParam().seconds); }

// The zone is subtracted to reach UTC: 02:44:25 +0200 is 00:44:25 UTC, 837564265. With no zone, or
// with one written +05:30, the time counts as UTC, 7200 seconds later at 837571465. Months match
// in any case but only as three letters. Seconds and the closing quote are required. A date before
// 1970 gives 0, not a negative number.
INSTANTIATE_TEST_SUITE_P(
    Lines, InternalDate,
    ::testing::Values(DateCase{"INTERNALDATE \" 7-Feb-1994 21:52:25 -0800\"", 760686745},
                      DateCase{"INTERNALDATE \"17-jul-1996 02:44:25 +0200\"", 837564265},
                      DateCase{"INTERNALDATE \"17-JUL-1996 02:44:25 +0200\"", 837564265},
                      DateCase{"INTERNALDATE \"17-July-1996 02:44:25 +0200\"", std::nullopt},
                      DateCase{"INTERNALDATE \"17-Jul-1996 02:44\"", std::nullopt},
                      DateCase{"INTERNALDATE \"17-Jul-1996 02:44:25\"", 837571465},
                      DateCase{"INTERNALDATE \"17-Jul-1996 02:44:25 +05:30\"", 837571465},
                      DateCase{"INTERNALDATE \"01-Jan-1969 00:00:00 +0000\"", 0},
                      DateCase{"INTERNALDATE \"29-Feb-2024 12:00:00 +0000\"", 1709208000},
                      DateCase{"INTERNALDATE \"17-Jul-1996 02:44:25 +0200", std::nullopt},
                      DateCase{"* 1 FETCH (UID 3)", std::nullopt},
                      // A year no clock will reach is refused, not counted out day by day.
                      DateCase{"INTERNALDATE \"1-Jan-9223372036854775807 00:00:00\"", std::nullopt}));

// The number must stand between the star and the keyword asked for, so a RECENT line never answers
// for EXISTS. Blanks around the line are ignored.
TEST(RawLineParsers, UntaggedAndBracketNumbers) {
  EXPECT_EQ(parse_untagged_number("* 172 EXISTS\r\n", "EXISTS"), 172u);
  EXPECT_EQ(parse_untagged_number("  * 9 EXISTS  ", "EXISTS"), 9u);
  EXPECT_EQ(parse_untagged_number("* 0 EXISTS", "EXISTS"), 0u);
  EXPECT_EQ(parse_untagged_number("* 4 RECENT", "EXISTS"), std::nullopt);
  EXPECT_EQ(parse_untagged_number("* EXISTS", "EXISTS"), std::nullopt);
  EXPECT_EQ(extract_bracket_number("* OK [UIDVALIDITY 3857529045] UIDs valid", "UIDVALIDITY"), 3857529045u);
  EXPECT_EQ(extract_bracket_number("* OK [UNSEEN 12] first unseen", "UNSEEN"), 12u);
  // Without the closing bracket the digits may be only the start of a longer number, so 12 is not
  // trusted as the value.
  EXPECT_EQ(extract_bracket_number("* OK [UIDVALIDITY 12", "UIDVALIDITY"), std::nullopt);
  EXPECT_EQ(extract_bracket_number("* OK [UIDVALIDITY abc]", "UIDVALIDITY"), std::nullopt);
}

// The result is the text between the parentheses, backslashes kept. An empty list, an unclosed
// list and a missing FLAGS item all give the empty string, so a caller cannot tell them apart by
// the result.
TEST(RawLineParsers, FlagsText) {
  EXPECT_EQ(extract_flags_from_fetch("* 3 FETCH (UID 8 FLAGS (\\Seen \\Flagged) INTERNALDATE"), "\\Seen \\Flagged");
  EXPECT_EQ(extract_flags_from_fetch("* 3 FETCH (UID 8 FLAGS ())"), "");
  EXPECT_EQ(extract_flags_from_fetch("* 3 FETCH (UID 8 FLAGS (\\Seen"), "");
  EXPECT_EQ(extract_flags_from_fetch("* 3 FETCH (UID 8)"), "");
}

// Quotes and backslashes are escaped and the whole is wrapped in quotes: the five characters a"b\c
// become nine. A CR or LF, even alone, has no escape inside an IMAP quoted string and could end
// the command line, so the value is refused instead of altered.
TEST(RawLineParsers, QuotedStrings) {
  EXPECT_EQ(raw_quoted("a\"b\\c"), "\"a\\\"b\\\\c\"");
  EXPECT_EQ(raw_quoted("line\r\nbreak"), std::nullopt);
  EXPECT_EQ(raw_quoted("cr\ronly"), std::nullopt);
  EXPECT_EQ(raw_quoted("lf\nonly"), std::nullopt);
  // A NUL would end the value early for a server reading C strings.
  EXPECT_EQ(raw_quoted(std::string("alice\0admin", 11)), std::nullopt);
}

TEST(Utf8Lossy, MaximalSubpartsBecomeOneReplacement) {
  // U+FFFD, the replacement character, as its three UTF-8 bytes.
  const std::string r = "\xEF\xBF\xBD";
  // The length 5 is given because a plain C string would stop at the NUL; NUL and line ends are
  // valid UTF-8 and pass unchanged.
  EXPECT_EQ(utf8_lossy(std::string("a\0b\r\n", 5)), std::string("a\0b\r\n", 5));
  EXPECT_EQ(utf8_lossy("\xEF\xBB\xBFok"), "\xEF\xBB\xBFok");  // byte-order mark kept
  EXPECT_EQ(utf8_lossy("caf\xE9!"), "caf" + r + "!");        // ISO-8859-1 é
  // E2 82 is a proper start of a three-byte sequence, so both bytes share one replacement, and the
  // x that broke it is kept.
  EXPECT_EQ(utf8_lossy("\xE2\x82x"), r + "x");                // truncated sequence: one
  EXPECT_EQ(utf8_lossy("\xC0\xAF"), r + r);                   // never-valid lead bytes: each
  // After ED only 80 to 9F may follow, so A0 does not continue it. ED, A0 and 80 are then each
  // replaced alone, which makes three.
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), r + r + r);           // surrogate
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80"), "\xF0\x9F\x98\x80");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98"), r);                   // cut at the end
}

TEST(SearchPieces, ImapDates) {
  for (const char* good : {"7-Mar-2025", "07-Mar-2025", "31-Dec-1999"}) EXPECT_TRUE(is_imap_date(good)) << good;
  // The whole string must match, since a line end let through into a command would make the rest a
  // second command. Month names are case-sensitive here, unlike in INTERNALDATE.
  for (const char* bad : {"2025-03-07", "7-mar-2025", "7-March-2025", "7-Mar-25", "0-Mar-2025", "7 Mar 2025",
                          "7-Mar-2025 ", "7-Mar-2025\r\nA1 LOGOUT", ""}) {
    EXPECT_FALSE(is_imap_date(bad)) << bad;
  }
}

TEST(SearchPieces, NewUidsAreAboveTheKnownOne) {
  // The range starts one above the known UID; 0 stands for nothing known yet and so asks for the
  // whole folder.
  EXPECT_EQ(new_uid_criterion(1200), "UID 1201:*");
  EXPECT_EQ(new_uid_criterion(0), "UID 1:*");
  // n:* always holds the highest UID: a folder without new mail answers it.
  EXPECT_EQ(select_new_uids({40}, 40), std::vector<std::uint32_t>{});
  // The comparison is strict: 38 itself is already known and is dropped.
  EXPECT_EQ(select_new_uids({38, 39, 40}, 38), (std::vector<std::uint32_t>{39, 40}));
  // The input order does not matter; the result is ascending.
  EXPECT_EQ(select_new_uids({12, 5, 9, 7}, 0), (std::vector<std::uint32_t>{5, 7, 9, 12}));
}

namespace {

// Every response built here has the same first field, 1, so the tests below can tell responses
// apart only by their items.
FetchData response(std::vector<std::pair<std::string, Value>> items) { return FetchData{1, std::move(items)}; }
Value atom(std::string text) { return Value{Value::Kind::Atom, std::move(text), {}}; }
Value string(std::string text) { return Value{Value::Kind::String, std::move(text), {}}; }
// Builds a List value with one Atom per name. No names gives an empty list, which is still a FLAGS
// item that is present.
Value flags(std::vector<std::string> names) {
  Value list{Value::Kind::List, {}, {}};
  for (auto& n : names) list.items.push_back(atom(n));
  return list;
}

}  // namespace

TEST(SingleFetch, TheAnsweringResponseIsChosen) {
  // A flag update of another message arrives first; then the answer.
  std::vector<FetchData> responses{response({{"FLAGS", flags({"\\Seen"})}}),
                                   response({{"UID", atom("8")}, {"BODY[]", string("other")}}),
                                   response({{"UID", atom("9")}, {"FLAGS", flags({"\\Flagged", "\\Draft"})},
                                             {"BODY[]", string("mine")}})};
  // The first response has no UID and the second has a body but UID 8, so neither the first
  // response nor the first body may be taken; only the third matches 9.
  auto picked = pick_single(responses, 9);
  ASSERT_TRUE(std::holds_alternative<SingleFetch>(picked));
  auto& single = std::get<SingleFetch>(picked);
  EXPECT_EQ(single.body, "mine");
  // The \Seen flag stands in the first response, not in the chosen one. Flags must come from the
  // same response as the body, or this message would show as read.
  EXPECT_FALSE(single.is_read);
  EXPECT_TRUE(single.is_starred);
  EXPECT_TRUE(single.is_draft);
}

// NoResponse means that no response carried the UID asked for; NoBody means that one did but
// without a usable BODY[] value. std::get throws if the other alternative is held, so a wrong kind
// of result also fails the test.
TEST(SingleFetch, MissesAreTold) {
  std::vector<FetchData> flags_only{response({{"UID", atom("9")}, {"FLAGS", flags({})}})};
  EXPECT_EQ(std::get<SingleMiss>(pick_single(flags_only, 9)), SingleMiss::NoBody);
  std::vector<FetchData> nil_body{response({{"UID", atom("9")}, {"BODY[]", Value{}}})};
  EXPECT_EQ(std::get<SingleMiss>(pick_single(nil_body, 9)), SingleMiss::NoBody);
  std::vector<FetchData> none;
  EXPECT_EQ(std::get<SingleMiss>(pick_single(none, 9)), SingleMiss::NoResponse);
  std::vector<FetchData> other{response({{"UID", atom("8")}, {"BODY[]", string("x")}})};
  EXPECT_EQ(std::get<SingleMiss>(pick_single(other, 9)), SingleMiss::NoResponse);
  // An empty string is still a body: the fetch succeeds with empty text and is not reported as
  // NoBody.
  std::vector<FetchData> empty_literal{response({{"UID", atom("9")}, {"BODY[]", string("")}})};
  EXPECT_EQ(std::get<SingleFetch>(pick_single(empty_literal, 9)).body, "");
}
