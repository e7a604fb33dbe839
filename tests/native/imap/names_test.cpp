// Folder names: modified UTF-7, roles and the leaf name.
#include <gtest/gtest.h>

#include "imap/client.hpp"
#include "imap/mutf7.hpp"
#include "imap/special_use.hpp"

using namespace orvalix::imap;

namespace {

// A shifted part packs UTF-16 units into base64 without padding: "APw" is 18 bits, the unit 00FC
// (ü) and two spare zero bits. In the pair, D83D and DE00 join as 10000 + (3D << 10) + 200 = 1F600
// in hex.
TEST(Mutf7, Decodes) {
  EXPECT_EQ(decode_mutf7("INBOX"), "INBOX");
  EXPECT_EQ(decode_mutf7("&-"), "&");
  EXPECT_EQ(decode_mutf7("Entw&APw-rfe"), "Entw\xC3\xBC" "rfe");
  EXPECT_EQ(decode_mutf7("&ZeVnLIqe-"), "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E");
  EXPECT_EQ(decode_mutf7("&2D3eAA-"), "\xF0\x9F\x98\x80");  // surrogate pair
}

TEST(Mutf7, MalformedKeepsTheRawName) {
  // The UTF-8 name is split before its "e" because a hex escape takes every hex digit that
  // follows, so the "e" would be read as part of \x9F.
  for (const char* raw : {"&", "&Jjo", "&AGE-" /* shifted ASCII */, "&2D0-" /* lone surrogate */, "&AAA-",
                          "Gr\xC3\xBC\xC3\x9F" "e" /* UTF-8 sent as is */, "&!!-"}) {
    // The strict form reports a bad name as nullopt, while the other falls back to the name just
    // as the server sent it.
    EXPECT_EQ(decode_mutf7(raw), std::nullopt) << raw;
    EXPECT_EQ(decode_mutf7_or_raw(raw), raw);
  }
}

// What the decoder refuses the encoder refuses too, so that every name it
// makes reads back: controls (which the decoder takes for no name at all,
// shifted or not) and text that is not UTF-8.
TEST(Mutf7, EncoderRefusesWhatNoNameCarries) {
  using namespace std::string_literals;
  // The s suffix keeps the two NUL bytes: as a plain C string the first text would end before
  // them.
  for (const std::string& text : {"Tom &- \0\0Jerry"s, "tab\there"s, "line\nbreak"s, "\x1f"s, "del\x7f"s,
                                  "\xC3"s, "\xC0\xAF"s /* overlong "/" */, "\xED\xA0\x80"s /* surrogate */,
                                  "\xF4\x90\x80\x80"s /* above U+10FFFF */}) {
    EXPECT_EQ(encode_mutf7(text), std::nullopt) << text;
  }
}

TEST(Mutf7, RoundTrip) {
  // Three é fill 48 bits, exactly eight base64 characters with no spare bits; the emoji text
  // leaves the shifted form for " x " and enters it again.
  for (const char* text : {"plain", "a&b", "Entw\xC3\xBC" "rfe", "\xF0\x9F\x98\x80 x \xE6\x97\xA5", "\xC3\xA9\xC3\xA9\xC3\xA9"}) {
    auto encoded = encode_mutf7(text);
    ASSERT_TRUE(encoded) << text;
    EXPECT_EQ(decode_mutf7(*encoded), text) << *encoded;
  }
}

struct RoleCase {
  const char* name;
  std::vector<std::string> attributes;
  std::string mailbox;
  // nullopt means that the folder has no role.
  std::optional<std::string> role;
};

class RoleTable : public ::testing::TestWithParam<RoleCase> {};

TEST_P(RoleTable, Role) {
  EXPECT_EQ(detect_special_use(GetParam().attributes, GetParam().mailbox), GetParam().role);
}

// An attribute that names a role comes before the name, and the name must match whole: "Sent " and
// "Archive/2023" give nothing. The Kelvin sign (U+212A) folds to "k", so folding ASCII letters
// alone would miss that Junk folder.
INSTANTIATE_TEST_SUITE_P(
    SpecialUse, RoleTable,
    ::testing::Values(
        RoleCase{"inbox_upper", {}, "INBOX", "\\Inbox"}, RoleCase{"inbox_mixed", {}, "Inbox", "\\Inbox"},
        RoleCase{"below_inbox_no_role", {}, "INBOX.Sent", std::nullopt},
        RoleCase{"below_inbox_attribute", {"\\HasNoChildren", "\\Sent"}, "INBOX.Sent", "\\Sent"},
        RoleCase{"attribute_beats_name", {"\\Drafts"}, "Sent", "\\Drafts"},
        RoleCase{"first_attribute_wins", {"\\Trash", "\\Junk"}, "x", "\\Trash"},
        RoleCase{"gmail_all_attr", {"\\All"}, "[Gmail]/All Mail", "\\All"},
        RoleCase{"gmail_all_name", {}, "[Gmail]/All Mail", "\\Archive"},
        RoleCase{"sent_items", {}, "Sent Items", "\\Sent"}, RoleCase{"junk_email", {}, "Junk E-mail", "\\Junk"},
        RoleCase{"deleted_items", {}, "Deleted Items", "\\Trash"},
        RoleCase{"trailing_space", {}, "Sent ", std::nullopt},
        RoleCase{"subfolder", {}, "Archive/2023", std::nullopt},
        RoleCase{"important", {"\\Important"}, "Important", std::nullopt},
        RoleCase{"attribute_case", {"\\sent"}, "x", "\\Sent"},
        RoleCase{"flagged_only_by_attribute", {}, "Flagged", std::nullopt},
        RoleCase{"kelvin_sign", {}, "JUN\xE2\x84\xAA", "\\Junk"}),
    [](const auto& info) { return std::string(info.param.name); });

// The delimiter counts as one string, however long, and a name that ends with it has an empty
// leaf.
TEST(LeafName, AfterLastDelimiter) {
  EXPECT_EQ(leaf_name("a/b/c", "/"), "c");
  EXPECT_EQ(leaf_name("INBOX", "."), "INBOX");
  EXPECT_EQ(leaf_name("a::b", "::"), "b");
  EXPECT_EQ(leaf_name("a/", "/"), "");
}

}  // namespace
