// The command writer: exact bytes on the wire, and no value with a line
// break or NUL ever reaching it.
#include <gtest/gtest.h>

#include "imap/writer.hpp"

using namespace orvalix::imap;

namespace {

TEST(Writer, QuotesAndEscapes) {
  // The empty third value must appear as a pair of quotes; leaving it out would change the number
  // of arguments.
  auto c = write_command("A1", "LOGIN", {Arg::string("us\"er"), Arg::string("p\\w"), Arg::string("")});
  ASSERT_EQ(c.segments.size(), 1u);
  EXPECT_EQ(c.segments[0], "A1 LOGIN \"us\\\"er\" \"p\\\\w\" \"\"\r\n");
}

TEST(Writer, NonAsciiGoesAsLiteral) {
  // The size is 7 bytes for 5 characters, as two of them take two bytes in UTF-8. The literal is
  // split before the e, which would otherwise be read as part of the hex escape.
  auto c = write_command("A2", "STATUS", {Arg::string("Gr\xC3\xBC\xC3\x9F" "e"), Arg::atom("(MESSAGES)")});
  ASSERT_EQ(c.segments.size(), 2u);
  EXPECT_EQ(c.segments[0], "A2 STATUS {7}\r\n");
  // Arguments after a literal continue in its segment, so the blank and the atom follow the bytes
  // directly.
  EXPECT_EQ(c.segments[1], "Gr\xC3\xBC\xC3\x9F" "e (MESSAGES)\r\n");
}

struct Refusal {
  const char* name;
  std::string value;
  std::string text;
};

class RefusalTable : public ::testing::TestWithParam<Refusal> {};

TEST_P(RefusalTable, RefusedBeforeBuilding) {
  const auto& r = GetParam();
  try {
    // The valid first value shows that later arguments are checked too.
    write_command("A1", "LOGIN", {Arg::string("ok"), Arg::string(r.value)});
    FAIL() << "accepted";
  } catch (const ValidationError& e) {
    EXPECT_EQ(std::string(e.what()), r.text);
  }
}

// A line feed is reported before a carriage return, even where it comes second. Line breaks appear
// as themselves in the text, but a NUL is written as a backslash and a zero.
INSTANTIATE_TEST_SUITE_P(
    Writer, RefusalTable,
    ::testing::Values(Refusal{"lf", "a\nb", "invalid character in input: '\n'"},
                      Refusal{"cr", "a\rb", "invalid character in input: '\r'"},
                      Refusal{"lf_named_before_cr", "a\r\nb", "invalid character in input: '\n'"},
                      Refusal{"nul", std::string("a\0b", 3), "invalid character in input: '\\0'"},
                      Refusal{"injection", "x\r\nA2 DELETE INBOX", "invalid character in input: '\n'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
