// The framer: whole responses out of arbitrary chunks, literals by exact byte
// count, and the caps checked before anything is allocated.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imap/framing.hpp"

using orvalix::imap::FrameError;
using orvalix::imap::FrameLimits;
using orvalix::imap::Framer;

namespace {

// Takes responses until next() has no whole one left; bytes of an unfinished response stay in the
// framer for later feeds.
std::vector<std::string> drain(Framer& framer) {
  std::vector<std::string> out;
  while (auto r = framer.next()) out.push_back(*r);
  return out;
}

// Feeding one byte at a time must give the same responses as feeding all at once.
std::vector<std::string> byte_by_byte(const std::string& wire) {
  Framer framer;
  std::vector<std::string> out;
  for (char c : wire) {
    // The view points at the loop variable, which changes on the next round, so the framer has to
    // keep its own copy of the byte. Draining after each byte tests every cut, even between CR and
    // LF.
    framer.feed(std::string_view(&c, 1));
    auto got = drain(framer);
    out.insert(out.end(), got.begin(), got.end());
  }
  return out;
}

struct Case {
  const char* name;
  std::string wire;
  std::vector<std::string> responses;
};

class FramingTable : public ::testing::TestWithParam<Case> {};

TEST_P(FramingTable, WholeAndByteByByteAgree) {
  const Case& c = GetParam();
  Framer framer;
  framer.feed(c.wire);
  EXPECT_EQ(drain(framer), c.responses);
  EXPECT_EQ(byte_by_byte(c.wire), c.responses);
}

// The line end that closes a response is dropped, but the one after a literal's size is kept. In
// the {7} case the literal is a, CR, LF, b, CR, LF, CR; its line ends must not split the response,
// which runs on to the closing parenthesis. Test names come from the name field, so it may hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Framer, FramingTable,
    ::testing::Values(
        Case{"two_lines", "* OK hi\r\nA1 OK done\r\n", {"* OK hi", "A1 OK done"}},
        Case{"bare_lf", "* OK hi\nA1 OK\n", {"* OK hi", "A1 OK"}},
        Case{"literal_with_crlf_inside",
             "* 1 FETCH (BODY[] {7}\r\na\r\nb\r\n\r FLAGS ())\r\n",
             {"* 1 FETCH (BODY[] {7}\r\na\r\nb\r\n\r FLAGS ())"}},
        Case{"two_literals", "* LIST () \"/\" {1}\r\nx\r\n* 2 EXISTS\r\n", {"* LIST () \"/\" {1}\r\nx", "* 2 EXISTS"}},
        Case{"empty_literal", "* X {0}\r\n\r\nA1 OK\r\n", {"* X {0}\r\n", "A1 OK"}},
        Case{"non_sync_literal", "* X {2+}\r\nab)\r\n", {"* X {2+}\r\nab)"}},
        Case{"incomplete_stays_buffered", "* OK hi\r\n* partial", {"* OK hi"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Framer, OversizedLiteralFailsBeforeAllocating) {
  Framer framer;  // default cap 64 MiB
  // 64 MiB is 67108864 bytes, so this size is one byte over the cap.
  framer.feed("* 1 FETCH (BODY[] {67108865}\r\n");
  EXPECT_THROW(framer.next(), FrameError);
  Framer huge;
  // This number does not fit in 64 bits; it must fail, not wrap to a small size that passes the
  // cap.
  huge.feed("* 1 FETCH (BODY[] {99999999999999999999999}\r\n");
  EXPECT_THROW(huge.next(), FrameError);
  EXPECT_LT(huge.buffered(), 100u);
}

TEST(Framer, LiteralAtTheCapIsAccepted) {
  // The line cap comes first, then the literal cap; a literal of exactly 4 bytes is still allowed.
  Framer framer(FrameLimits{1024, 4});
  framer.feed("* X {4}\r\nabcd\r\n");
  EXPECT_EQ(framer.next(), std::optional<std::string>("* X {4}\r\nabcd"));
}

TEST(Framer, LongLineFailsWithoutEndOfLine) {
  Framer framer(FrameLimits{16, 1024});
  // One byte over the cap with no line end in sight: waiting for one would let the buffer grow
  // without bound.
  framer.feed(std::string(17, 'x'));
  EXPECT_THROW(framer.next(), FrameError);
}

TEST(Framer, LiteralBytesDoNotCountAsLine) {
  Framer framer(FrameLimits{16, 1024});
  framer.feed("* X {40}\r\n" + std::string(40, 'y') + "\r\n");
  auto r = framer.next();
  ASSERT_TRUE(r);
  // The size line with its CRLF is 10 bytes, under the cap of 16; the 40 literal bytes are not
  // added to it.
  EXPECT_EQ(r->size(), 10u + 40u);
}

}  // namespace
