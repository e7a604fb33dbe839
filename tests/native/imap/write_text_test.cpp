// The pure texts of the write commands: the strict base64url decoder, flags
// and flag lists (nothing that could end or extend a command line gets
// through), UID sets, and APPEND's literal on the wire.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imap/base64url.hpp"
#include "imap/flag_list.hpp"
#include "imap/writer.hpp"

using namespace orvalix::imap;

namespace {

// Returns a marker when nothing was thrown, so input that is wrongly accepted fails the text
// comparison. Only Base64UrlError is caught; another exception type would escape and fail the
// test.
std::string decode_fault(std::string_view text) {
  try {
    base64url_decode(text);
  } catch (const Base64UrlError& error) {
    return error.what();
  }
  return "(decoded)";
}

TEST(Base64Url, EveryByteSurvivesTheRoundTrip) {
  std::string bytes;
  // The counter is an int because an unsigned char could never reach 256 and the loop would not
  // end.
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
  // Every length modulo 3, so each tail form is decoded.
  for (std::size_t n : {0u, 1u, 2u, 3u, 254u, 255u, 256u}) {
    std::string part = bytes.substr(0, n);
    std::string text = base64url_encode(part);
    // The encoder must use the URL alphabet and leave out padding, since the decoder refuses all
    // three of these characters.
    EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
    EXPECT_EQ(base64url_decode(text), part) << n;
  }
  // The values 62, 63 and 60 give the bits 111110 111111 111100. The first sixteen are FB FF, and
  // the two left over are zero, as the decoder demands.
  EXPECT_EQ(base64url_decode("-_8"), "\xfb\xff");
  EXPECT_EQ(base64url_decode(""), "");
}

struct Fault {
  const char* name;
  std::string text;
  std::string fault;
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.name; }

class Base64UrlFaults : public ::testing::TestWithParam<Fault> {};

TEST_P(Base64UrlFaults, Refused) { EXPECT_EQ(decode_fault(GetParam().text), GetParam().fault); }

// Offsets count from 0 and point at the first offending character. A length of 5 leaves one
// character, whose six bits cannot fill a byte. R is 17, binary 010001, and after two characters
// its low four bits are unused, so they must be zero; J is 9, binary 001001, and fails on its low
// two bits.
INSTANTIATE_TEST_SUITE_P(
    Base64Url, Base64UrlFaults,
    ::testing::Values(
        Fault{"one_pad", "QUI=", "padding '=' at offset 3 is not allowed"},
        Fault{"two_pads", "QQ==", "padding '=' at offset 2 is not allowed"},
        Fault{"pad_in_the_middle", "QQ=B", "padding '=' at offset 2 is not allowed"},
        Fault{"plus", "a+bc", "invalid character '+' at offset 1"},
        Fault{"slash", "abc/", "invalid character '/' at offset 3"},
        Fault{"line_feed", "abcd\nabcd", "invalid character 0x0A at offset 4"},
        Fault{"space", "ab cd", "invalid character 0x20 at offset 2"},
        Fault{"non_ascii", "ab\xC3\xA9", "invalid character 0xC3 at offset 2"},
        Fault{"length_one_over", "abcde", "invalid length 5: one character left over after the last group of four"},
        Fault{"single_character", "a", "invalid length 1: one character left over after the last group of four"},
        Fault{"stray_bits_two_chars", "QR", "trailing bits of the last character 'R' at offset 1 are not zero"},
        Fault{"stray_bits_three_chars", "QUJ", "trailing bits of the last character 'J' at offset 2 are not zero"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Flags, SystemFlagsAndKeywords) {
  // The system names match in any case, with or without the backslash, and come out in their
  // standard spelling. Other names are keywords and keep their case, as $label1 shows.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"Seen", "\\Seen"},       {"\\Seen", "\\Seen"},     {"seen", "\\Seen"},     {"\\FLAGGED", "\\Flagged"},
      {"answered", "\\Answered"}, {"Deleted", "\\Deleted"}, {"\\draft", "\\Draft"}, {"$Junk", "$Junk"},
      {"NonJunk", "NonJunk"},   {"$label1", "$label1"},   {"a[b", "a[b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(wire_flag(in), out) << in;
}

TEST(Flags, RefusedNames) {
  // A backslash is accepted only before a flag that a client may set, so \Recent, which belongs to
  // the server, is refused like the unknown \Junk. The last name needs its explicit length, or the
  // string would end at the NUL.
  for (const std::string& name : std::vector<std::string>{"", "\\", "\\Recent", "\\Junk", "\\$Junk", "a b", "a(", "a)", "{5}", "50%", "a*", "a\"b",
                           "a\\b", "a]", "x\r\nA9 DELETE INBOX", "\x7f", "caf\xC3\xA9", std::string("a\0b", 3)}) {
    EXPECT_THROW(wire_flag(name), ValidationError) << name;
  }
  try {
    wire_flag("a b");
  } catch (const ValidationError& error) {
    EXPECT_STREQ(error.what(), "invalid flag: \"a b\"");
  }
}

TEST(Flags, StoreItems) {
  std::vector<std::string> two{"Seen", "\\Flagged"};
  EXPECT_EQ(store_item(true, two), "+FLAGS (\\Seen \\Flagged)");
  std::vector<std::string> reversed{"\\Flagged", "Seen"};
  EXPECT_EQ(store_item(false, reversed), "-FLAGS (\\Flagged \\Seen)");
  // An empty list is valid and still gets its parentheses, unlike an empty name within a list.
  EXPECT_EQ(store_item(true, {}), "+FLAGS ()");
  std::vector<std::string> empty_name{""};
  EXPECT_THROW(store_item(true, empty_name), ValidationError);
}

TEST(Flags, ParsedLists) {
  EXPECT_EQ(parse_flag_list("(\\Seen)"), std::vector<std::string>{"\\Seen"});
  EXPECT_EQ(parse_flag_list("()"), std::vector<std::string>{});
  EXPECT_EQ(parse_flag_list("( seen  $Label1 )"), (std::vector<std::string>{"\\Seen", "$Label1"}));
  // Nothing may stand outside the one pair of parentheses, and a line break is refused inside them
  // too, where it might otherwise pass for a blank.
  for (const std::string& text : std::vector<std::string>{"", "\\Seen", "(\\Seen", "\\Seen)", "((\\Seen))", "(\\Seen) (x)", "(\\Seen\r\n)",
                           "(\\Seen)\r\nA9 DELETE INBOX"}) {
    EXPECT_THROW(parse_flag_list(text), ValidationError) << text;
  }
}

TEST(UidSet, OrderAndRepeatsKept) {
  std::vector<std::uint32_t> uids{42, 7, 42, 4294967295u};
  EXPECT_EQ(uid_set_text(uids), "42,7,42,4294967295");
}

TEST(UidSet, RunsBecomeRanges) {
  // A run goes up or down by one and keeps its direction. The repeated 5 ends the run 4:5 and
  // starts 5:6, so no UID is lost or merged. 4294967295 followed by 0 is not a run, although
  // unsigned addition would wrap there.
  struct Case {
    std::vector<std::uint32_t> uids;
    std::string text;
  } cases[] = {
      {{1, 2, 3, 4, 5, 25}, "1:5,25"},
      {{9, 8, 7, 3}, "9:7,3"},
      {{4, 5, 5, 6}, "4:5,5:6"},
      {{4294967294u, 4294967295u, 0, 1}, "4294967294:4294967295,0:1"},
      {{1, 4294967295u, 0}, "1,4294967295,0"},
      {{7}, "7"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(uid_set_text(c.uids), c.text);
}

TEST(UidSet, LongSetsAreSplitBetweenRuns) {
  std::vector<std::uint32_t> uids;
  // Odd numbers from 1 to 99999: 50000 separate entries, long enough to force a split.
  for (std::uint32_t uid = 1; uid < 100000; uid += 2) uids.push_back(uid);  // no run at all
  // Sixty thousand neighbours shrink to a single range of 13 characters, which must stay whole at
  // the end of the last set.
  for (std::uint32_t uid = 200000; uid < 260000; ++uid) uids.push_back(uid);
  auto sets = uid_set_texts(uids);
  ASSERT_GT(sets.size(), 1u);
  std::string joined;
  for (const std::string& set : sets) {
    EXPECT_LE(set.size(), kUidSetLimit);
    EXPECT_NE(set.front(), ',');
    EXPECT_NE(set.back(), ',');
    // Putting the sets back together with commas must give the unsplit text, which shows that no
    // entry was lost, repeated or reordered at a split.
    joined += (joined.empty() ? "" : ",") + set;
  }
  EXPECT_EQ(joined, uid_set_text(uids));
  EXPECT_EQ(sets.back().substr(sets.back().size() - 13), "200000:259999");
  // No UIDs give no sets at all, so a loop over the result sends no command with an empty set.
  EXPECT_EQ(uid_set_texts(std::vector<std::uint32_t>{}).size(), 0u);
  // The limit is 1 but the range needs three characters: a single run is never cut, even when it
  // exceeds the limit.
  EXPECT_EQ(uid_set_texts(std::vector<std::uint32_t>{5, 6}, 1), std::vector<std::string>{"5:6"});
}

TEST(Writer, LiteralCarriesAnyBytesAfterTheGoAhead) {
  // The length 6 is given because the text contains a NUL, at which a plain literal would stop.
  std::string bytes("a\r\nb\0\xff", 6);
  auto c = write_command("A2", "APPEND", {Arg::string("Sent"), Arg::atom("(\\Seen)"), Arg::literal(bytes)});
  // The split marks where the client has to wait: the first segment ends with the literal's size,
  // and the second may go out only after the server's go-ahead.
  ASSERT_EQ(c.segments.size(), 2u);
  EXPECT_EQ(c.segments[0], "A2 APPEND \"Sent\" (\\Seen) {6}\r\n");
  EXPECT_EQ(c.segments[1], bytes + "\r\n");
  // Other values of the same command are still checked.
  EXPECT_THROW(write_command("A3", "APPEND", {Arg::string("a\nb"), Arg::literal(bytes)}), ValidationError);
}

}  // namespace
