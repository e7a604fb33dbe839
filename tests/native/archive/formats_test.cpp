/*
 * Runs the archive format's small text functions on fixed inputs, without opening an archive. The
 * entry name tests join both sides: paths built from folders and ids must pass the check applied
 * to names read back, and the key made while checking must equal the key used for lookups. The
 * rest cover digest lists, mail addresses, the manifest's version, base64, times and archive ids.
 * Most tests walk a table and print the failing input; only the name registry carries state from
 * one call to the next.
 */
#include <gtest/gtest.h>

#include "archive/codec.hpp"
#include "archive/entry_names.hpp"
#include "archive/formats.hpp"

namespace orvalix::archive {
namespace {

TEST(EntryNamesTest, FolderAndIdBecomeOneSafeSegment) {
  struct Case {
    std::string_view folder, id, path;
  };
  // In a folder each forbidden character becomes its own underscore but a run of white space
  // becomes just one, so ": " gives "__" while two tabs and a space give "_". Ids keep their
  // spaces. A folder that is empty, "." or ".." gets a leading underscore, so it can't vanish from
  // the path or climb out of it.
  const Case cases[] = {
      {"Sent Items/2024: Q1", "m1", "messages/Sent_Items_2024__Q1/m1.eml"},
      {"INBOX", "a b", "messages/INBOX/a b.eml"},
      {"a\\b*c?d\"e<f>g|h", "x", "messages/a_b_c_d_e_f_g_h/x.eml"},
      {"tab\t\t and  spaces", "x", "messages/tab_and_spaces/x.eml"},
      {"..", "x", "messages/_../x.eml"},
      {".", "x", "messages/_./x.eml"},
      {"", "x", "messages/_/x.eml"},
      {"INBOX", "../../x", "messages/INBOX/.._.._x.eml"},
      {"INBOX", "a\\b\x01" "c", "messages/INBOX/a_b_c.eml"},
      {"ctl\x7f", "x", "messages/ctl_/x.eml"},
  };
  for (const auto& c : cases) {
    // The extension is added before safe_segment runs, so that the whole file name is judged, not
    // the bare id.
    const std::string path =
        "messages/" + safe_segment(sanitize_folder(c.folder)) + "/" + safe_segment(sanitize_id(c.id) + ".eml");
    EXPECT_EQ(path, c.path) << c.folder << " " << c.id;
    EXPECT_FALSE(unsafe_name_reason(path)) << path;
  }
}

TEST(EntryNamesTest, ReaderRefusesUnsafeNames) {
  struct Case {
    std::string_view name;
    bool safe;
  };
  // In "abcdefg/../x" the slash is the eighth byte, so ".." opens the second word; one more letter
  // moves the slash itself there. The backslash after fifteen letters ends a word, and the \x7f
  // after sixteen falls in the tail. The name with a zero byte needs its length of 11 given, or it
  // would end at that byte.
  const Case cases[] = {
      {"messages/INBOX/a b.eml", true},  {"Größe/x", true},
      {"dovrell.json", true},            {"messages/../../x.eml", false},
      {"/etc/passwd", false},            {"C:/x", false},
      {"c:x", false},                    {"a//b", false},
      {"a/./b", false},                  {"a/", false},
      {"", false},                       {"a\\b", false},
      {"a\x01" "b", false},                {"a\nb", false},
      {"..", false},                     {"x/..", false},
      {"1:x", true},  // not a drive letter
      // Opening checks eight bytes at a time: the same rules wherever a
      // byte falls in a word, and in the few bytes after the last one.
      {"abcdefg/../x", false},           {"abcdefgh/./x", false},
      {"abcdefgh/../x", false},          {"abcdefgh/.../x", true},
      {"abcdefghijklmno\\", false},     {"abcdefghijklmnop\x7f", false},
      {"abcdefg\x1f", false},            {std::string_view("abcdefgh\0ij", 11), false},
      {"abcdefghij/", false},            {"abcdefgh/", false},
      {"abcdefgh/.", false},             {"abcdefgh/..", false},
      {"abcdefgh//ijklmnop", false},     {"abcdefgh", true},
      {"abcdefghijklmnop", true},        {"abcdefgh\x80\xff", true},
      {"...", true},                     {".a/b", true},
      {"a/.b", true},                    {"a/..b", true},
      {"./a", false},                    {"../a", false},
      {"messages/INBOX/msg-1.eml", true}, {"messages/INBOX/msg-1.eml/", false},
      {" ", true},                       {"a b/c d", true},
  };
  for (const auto& c : cases) {
    const auto reason = unsafe_name_reason(c.name);
    EXPECT_EQ(!reason.has_value(), c.safe) << c.name;
    if (reason) {
      EXPECT_EQ(*reason, "Unsafe entry path in archive: " + std::string(c.name));
    }
    // What opening uses: a key exactly for the names accepted, the lookup's key.
    const auto key = safe_name_key(c.name);
    // Both functions must agree on every name: a key for a refused name would let it in, and no
    // key for a good one would shut it out.
    EXPECT_EQ(key.has_value(), c.safe) << c.name;
    if (key) {
      EXPECT_EQ(*key, name_key(c.name)) << c.name;
    }
  }
}

TEST(EntryNamesTest, NameKeysTellApartNamesThatDifferInOneByte) {
  // Names of one archive differ in a digit or two; a key that drops a
  // byte, or the length, would make lookups compare every record.
  const std::string_view names[] = {
      "messages/INBOX/msg-1.eml", "messages/INBOX/msg-2.eml", "messages/INBOX/msg-1.emm",
      "nessages/INBOX/msg-1.eml", "messages/INBOX/msg-1.em",  "messages/INBOX/msg-1.eml\x01",
      "a",                        "b",                        std::string_view("a\0", 2)};
  // Compares each pair once, 36 for the nine names. "a" and "a" with a zero byte after it differ
  // only in length, which a key padded with zeros would miss.
  for (std::size_t i = 0; i < std::size(names); ++i) {
    for (std::size_t j = i + 1; j < std::size(names); ++j)
      EXPECT_NE(name_key(names[i]), name_key(names[j])) << names[i] << " " << names[j];
  }
}

TEST(EntryNamesTest, RepeatedNamesGetACounterBeforeTheExtension) {
  NameRegistry names;
  EXPECT_EQ(names.claim("messages/INBOX/a.eml"), "messages/INBOX/a.eml");
  EXPECT_EQ(names.claim("messages/INBOX/a.eml"), "messages/INBOX/a~2.eml");
  EXPECT_EQ(names.claim("messages/INBOX/a.eml"), "messages/INBOX/a~3.eml");
  // A name handed out with a counter is taken too, so claiming "a~2.eml" itself yields
  // "a~2~2.eml".
  EXPECT_EQ(names.claim("messages/INBOX/a~2.eml"), "messages/INBOX/a~2~2.eml");
  EXPECT_EQ(names.claim("attachments/ab/abcdef"), "attachments/ab/abcdef");
  EXPECT_EQ(names.claim("attachments/ab/abcdef"), "attachments/ab/abcdef~2");
  // Neither the dot in the folder "x.d" nor the one that starts the file name begins an extension,
  // so the counter goes at the very end.
  EXPECT_EQ(names.claim("x.d/.eml"), "x.d/.eml");
  EXPECT_EQ(names.claim("x.d/.eml"), "x.d/.eml~2");
}

TEST(DigestListTest, ParsesAsReadersExpect) {
  const auto list = parse_digest_list(
      "aa11  messages/INBOX/a b.eml\n"
      "\n"
      "   bb22\t  dovrell.json   \n"
      "onlydigest\n"
      "cc33  messages/INBOX/a b.eml\n"
      "dd44  last-without-newline");
  // Six lines leave three entries: the blank line and the one without a name are skipped, and for
  // a repeated name the first digest stays, aa11 and not cc33. Spaces inside a name are kept,
  // those around it are dropped.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.at("messages/INBOX/a b.eml"), "aa11");
  EXPECT_EQ(list.at("dovrell.json"), "bb22");
  EXPECT_EQ(list.at("last-without-newline"), "dd44");
  EXPECT_EQ(digest_line("ab", "x y"), "ab  x y\n");
}

TEST(AddressTest, DisplayNameAndAddress) {
  struct Case {
    std::string_view text;
    nlohmann::json name;
    std::string_view address;
  };
  // A name is split off only when text stands before a closed pair of angle brackets; otherwise
  // the name is null and the trimmed text, brackets included, is the address.
  const Case cases[] = {
      {"Ann <ann@example.org>", "Ann", "ann@example.org"},
      {"\"Doe, John\" < john@example.org >", "Doe, John", "john@example.org"},
      {"'Single' <s@example.org>", "Single", "s@example.org"},
      {"<only@example.org>", nullptr, "<only@example.org>"},
      {"  plain@example.org  ", nullptr, "plain@example.org"},
      {"Broken <x@example.org", nullptr, "Broken <x@example.org"},
  };
  for (const auto& c : cases) {
    const auto r = parse_address(c.text);
    EXPECT_EQ(nlohmann::json::parse(r["name"].dump()), c.name) << c.text;
    EXPECT_EQ(r["address"], c.address) << c.text;
    // Plain nlohmann objects sort their keys, which would put "address" first; this holds the
    // result to insertion order.
    EXPECT_EQ(r.begin().key(), "name");
  }
}

TEST(ManifestTest, MajorVersionDecides) {
  struct Case {
    std::string_view manifest;
    std::string_view error;  // empty: accepted
  };
  // "10.0" shows that the whole major number is compared, not its first digit.
  const Case cases[] = {
      {R"({"formatVersion":"1.0.0"})", ""},
      {R"({"formatVersion":"1.7.3"})", ""},
      {R"({"formatVersion":"1"})", ""},
      {R"({"formatVersion":"2.0.0"})", "Unsupported archive format version 2.0.0. Expected 1.0.0"},
      {R"({"formatVersion":"10.0"})", "Unsupported archive format version 10.0. Expected 1.0.0"},
      {R"({})", "Unsupported archive format version undefined. Expected 1.0.0"},
  };
  for (const auto& c : cases) {
    try {
      check_manifest(nlohmann::json::parse(c.manifest));
      // Reached only when the manifest was accepted, so a case that expects an error fails here.
      EXPECT_EQ(c.error, "") << c.manifest;
    } catch (const ArchiveError& e) {
      EXPECT_EQ(e.what(), c.error) << c.manifest;
      EXPECT_EQ(e.kind, ErrorKind::format);
    }
  }
}

TEST(CodecTest, Base64EitherAlphabetAndPadding) {
  // The first three bytes encode to "+//+", using both characters in which the alphabets differ.
  // The literal is split because "a" and "b" would otherwise be read as further hex digits.
  const std::string bytes = "\xfb\xff\xfe" "ab";
  EXPECT_EQ(base64_encode(bytes), "+//+YWI=");
  EXPECT_EQ(base64_encode(bytes, true), "-__-YWI");
  for (std::string_view text : {"+//+YWI=", "-__-YWI", "+//+YWI", "-__-YWI="}) {
    EXPECT_EQ(base64_decode(text), bytes) << text;
  }
  EXPECT_FALSE(base64_decode("ab*c"));
  EXPECT_FALSE(base64_decode("a=bc"));
  // Five characters leave one over, and its six bits can't make a byte.
  EXPECT_FALSE(base64_decode("abcde"));
  EXPECT_EQ(base64_decode(""), "");
}

TEST(ManifestTest, IdsAndTimes) {
  EXPECT_EQ(iso_utc_ms(1700000000123), "2023-11-14T22:13:20.123Z");
  const std::string id = make_archive_id(1700000000123);
  // The prefix is 8 + 13 + 1 = 22 characters long; asserting it first keeps the substr(22) below
  // within range.
  ASSERT_EQ(id.rfind("dovrell_1700000000123_", 0), 0u);
  const std::string tail = id.substr(22);
  EXPECT_GE(tail.size(), 1u);
  EXPECT_LE(tail.size(), 7u);
  EXPECT_EQ(tail.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
}

}  // namespace
}  // namespace orvalix::archive
