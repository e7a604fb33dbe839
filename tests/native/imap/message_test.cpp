// parse_message: headers (last occurrence wins), addresses and groups, dates
// with the INTERNALDATE fallback, bodies and snippets, sections, attachments.
#include <gtest/gtest.h>

#include "imap/message.hpp"
#include "imap/types.hpp"

using namespace orvalix::imap;

namespace {

// Runs parse_message with fixed UID, folder and flags, so only the raw text and the INTERNALDATE
// vary. On failure the result holds an error text: it is recorded first, then std::get throws and
// ends the test.
ImapMessage parse(const std::string& raw, std::optional<std::int64_t> internal_date = std::nullopt) {
  FetchedMessage f{raw, 7, "INBOX", true, false, false, internal_date};
  auto result = parse_message(f);
  if (auto* text = std::get_if<std::string>(&result)) ADD_FAILURE() << *text;
  return std::get<ImapMessage>(result);
}

// One message that several tests share, so part numbers, sizes and header values below all depend
// on it. The tree is an outer multipart with four children: an alternative holding the plain and
// HTML texts, a PDF, an inline image and a part with no Content-Type.
const std::string kMixed =
    "From: \"Ann Lee\" <ann@example.com>\r\n"
    "To: Bob <bob@example.com>, carol@example.com\r\n"
    "Cc: friends: dan@example.com, eve@example.com;\r\n"
    "Subject: =?UTF-8?B?SGVsbG8gd8O2cmxk?=\r\n"
    "Subject: second subject wins\r\n"
    "Date: Mon, 2 Jan 2023 10:00:00 +0200\r\n"
    "Message-ID: <id-1@example.com>\r\n"
    "In-Reply-To: <a@x> <b@x>\r\n"
    "References: <r1@x> <r2@x>\r\n <r3@x>\r\n"
    "List-Unsubscribe: <mailto:u@example.com>, <https://example.com/u>\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
    "--outer\r\n"
    "Content-Type: multipart/alternative; boundary=\"alt\"\r\n\r\n"
    "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nHello\r\n\r\n  world\r\n"
    "--alt\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Hello world</p>\r\n"
    "--alt--\r\n"
    "--outer\r\n"
    "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Disposition: attachment\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\n" +
    std::string("AAECAwQFBgcICQ==\r\n") +
    "--outer\r\n"
    "Content-Type: image/png\r\nContent-Disposition: INLINE; filename=\"b.png\"\r\nContent-ID: <img1@x>\r\n\r\nPNG\r\n"
    "--outer\r\n"
    "Content-Disposition: attachment\r\n\r\nraw bytes\r\n"
    "--outer--\r\n";

TEST(ParseMessage, HeadersAddressesAndDate) {
  // The INTERNALDATE 5 is far from the header's date, so using it by mistake would show in m.date.
  auto m = parse(kMixed, 5);
  EXPECT_EQ(m.uid, 7u);
  EXPECT_EQ(m.folder, "INBOX");
  EXPECT_TRUE(m.is_read);
  EXPECT_EQ(m.subject, "second subject wins");
  EXPECT_EQ(m.message_id, "id-1@example.com");
  // Only the first id of In-Reply-To is kept, without its angle brackets.
  EXPECT_EQ(m.in_reply_to, "a@x");
  // References keeps all ids, joined by single spaces, even across the folded header line.
  EXPECT_EQ(m.references, "r1@x r2@x r3@x");
  EXPECT_EQ(m.from_address, "ann@example.com");
  EXPECT_EQ(m.from_name, "Ann Lee");
  EXPECT_EQ(m.to_addresses, "Bob <bob@example.com>, carol@example.com");
  // A group is flattened to its members; its name, friends, is dropped.
  EXPECT_EQ(m.cc_addresses, "dan@example.com, eve@example.com");
  EXPECT_EQ(m.bcc_addresses, std::nullopt);
  // 10:00 at +0200 is 08:00 UTC on 2 January 2023.
  EXPECT_EQ(m.date, 1672646400);  // the header's zone applied; INTERNALDATE not used
  EXPECT_EQ(m.list_unsubscribe, "<mailto:u@example.com>, <https://example.com/u>");
  EXPECT_EQ(m.raw_size, kMixed.size());
}

TEST(ParseMessage, BodiesSnippetSectionsAndAttachments) {
  auto m = parse(kMixed);
  EXPECT_EQ(m.body_text, "Hello\r\n\r\n  world");  // the last line end belongs to the boundary
  // Each white-space character becomes one space and runs are not collapsed: two CRLF pairs and
  // two spaces make six.
  EXPECT_EQ(m.snippet, "Hello      world");
  EXPECT_EQ(m.body_html, "<p>Hello world</p>");
  ASSERT_EQ(m.attachments.size(), 3u);
  const auto& pdf = m.attachments[0];
  EXPECT_EQ(pdf.part_id, "2");
  // The disposition of this part has no filename, so the name parameter of Content-Type is used.
  EXPECT_EQ(pdf.filename, "a.pdf");
  EXPECT_EQ(pdf.mime_type, "application/pdf");
  // Sixteen base64 characters with two padding signs decode to 16 / 4 * 3 - 2 = 10 bytes.
  EXPECT_EQ(pdf.size, 10u);  // decoded bytes, not the base64 text
  EXPECT_FALSE(pdf.is_inline);
  const auto& png = m.attachments[1];
  EXPECT_EQ(png.part_id, "3");
  EXPECT_EQ(png.filename, "b.png");
  // The disposition is written INLINE in the message, so it has to be matched without regard to
  // case.
  EXPECT_TRUE(png.is_inline);
  EXPECT_EQ(png.content_id, "img1@x");
  // With neither a type nor a name, the part falls back to a generic type and the file name
  // "attachment".
  const auto& bare = m.attachments[2];
  EXPECT_EQ(bare.mime_type, "application/octet-stream");
  EXPECT_EQ(bare.filename, "attachment");
  auto map = build_imap_section_map(kMixed);
  // The keys number all parts in document order, containers included, while the values are IMAP
  // section numbers. Keys 0 and 1 are the outer and the alternative multipart, which have no entry
  // of their own, so the plain text is 2 and maps to 1.1. The attachments' part_id values follow
  // the same section numbers.
  std::map<std::size_t, std::string> expected{{2, "1.1"}, {3, "1.2"}, {4, "2"}, {5, "3"}, {6, "4"}};
  EXPECT_EQ(map, expected);
}

// A null body_text or snippet would mean that there is none, which differs from an empty string;
// the date is a plain number, with 0 for unknown.
struct Case {
  const char* name;
  std::string raw;
  std::optional<std::int64_t> internal_date;
  std::int64_t date;
  std::optional<std::string> body_text;
  std::optional<std::string> snippet;
};

class SimpleTable : public ::testing::TestWithParam<Case> {};

TEST_P(SimpleTable, DateBodyAndSnippet) {
  const auto& c = GetParam();
  auto m = parse(c.raw, c.internal_date);
  EXPECT_EQ(m.date, c.date);
  EXPECT_EQ(m.body_text, c.body_text);
  EXPECT_EQ(m.snippet, c.snippet);
  // These checks hold for every row, so a new row must not have a Subject, Message-ID or Cc
  // header, nor an attachment.
  EXPECT_EQ(m.subject, std::nullopt);
  EXPECT_EQ(m.message_id, std::nullopt);
  EXPECT_EQ(m.cc_addresses, std::nullopt);
  EXPECT_TRUE(m.attachments.empty());
}

// A missing or unreadable Date falls back to INTERNALDATE, and to 0 without one. The snippet is
// trimmed before it is measured: two spaces, 200 letters and two spaces leave exactly 200, so no
// dots are added. The limit counts characters, not bytes: 201 two-byte characters are 402 bytes,
// and the first 200 characters are kept, followed by three dots. A blank body still gives an empty
// snippet, not null.
INSTANTIATE_TEST_SUITE_P(
    ParseMessage, SimpleTable,
    ::testing::Values(
        Case{"no_date_uses_internaldate", "From: a@x\r\n\r\nhi", 1700000000, 1700000000, "hi", "hi"},
        Case{"no_date_no_internaldate", "From: a@x\r\n\r\nhi", std::nullopt, 0, "hi", "hi"},
        Case{"bad_date_uses_internaldate", "Date: someday\r\n\r\nhi", 42, 42, "hi", "hi"},
        Case{"blank_body_gives_empty_snippet", "From: a@x\r\n\r\n \t \r\n", std::nullopt, 0, " \t \r\n", ""},
        Case{"long_body_is_cut", "From: a@x\r\n\r\n" + std::string(250, 'x'), std::nullopt, 0, std::string(250, 'x'),
             std::string(200, 'x') + "..."},
        Case{"exactly_200_kept", "From: a@x\r\n\r\n  " + std::string(200, 'y') + "  ", std::nullopt, 0,
             "  " + std::string(200, 'y') + "  ", std::string(200, 'y')},
        Case{"counted_in_characters", "Content-Type: text/plain; charset=utf-8\r\n\r\n" + [] {
               std::string s;
               for (int i = 0; i < 201; ++i) s += "\xC3\xA9";
               return s;
             }(), std::nullopt, 0, [] {
               std::string s;
               for (int i = 0; i < 201; ++i) s += "\xC3\xA9";
               return s;
             }(), [] {
               std::string s;
               for (int i = 0; i < 200; ++i) s += "\xC3\xA9";
               return s + "...";
             }()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseMessage, HtmlOnlyGetsConvertedText) {
  auto m = parse("Content-Type: text/html\r\n\r\n<p>Hi &amp; bye</p>");
  EXPECT_EQ(m.body_html, "<p>Hi &amp; bye</p>");
  // With no plain part, the text is made from the HTML, tags removed and entities decoded, and the
  // snippet follows from that text.
  EXPECT_EQ(m.body_text, "Hi & bye");
  EXPECT_EQ(m.snippet, "Hi & bye");
  // A message that is not multipart has its root, index 0, as its only leaf, and IMAP addresses
  // that as section 1.
  EXPECT_EQ(build_imap_section_map("Content-Type: text/html\r\n\r\nx"), (std::map<std::size_t, std::string>{{0, "1"}}));
}

TEST(ParseMessage, NoBodyAtAll) {
  // The image has no Content-Disposition, yet it is listed as an attachment. With no text part,
  // both bodies and the snippet stay null instead of empty.
  auto m = parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: image/gif\r\n\r\nGIF\r\n--b--\r\n");
  EXPECT_EQ(m.body_text, std::nullopt);
  EXPECT_EQ(m.body_html, std::nullopt);
  EXPECT_EQ(m.snippet, std::nullopt);
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].part_id, "1");
}

// Multiparts nested `levels` deep around one text part.
std::string nested_body(int levels) {
  std::string raw, tail;
  // Needs at least one level. For two levels the text is the b0 header, the b0 delimiter, the b1
  // header, the b1 delimiter and the text part.
  for (int i = 0; i < levels; ++i) {
    raw += (i == 0 ? "" : "--b" + std::to_string(i - 1) + "\r\n") + "Content-Type: multipart/mixed; boundary=b" +
           std::to_string(i) + "\r\n\r\n";
    // Each closing delimiter is put in front of the earlier ones, so the innermost multipart is
    // closed first.
    tail = "\r\n--b" + std::to_string(i) + "--" + tail;
  }
  return raw + "--b" + std::to_string(levels - 1) + "\r\nContent-Type: text/plain\r\n\r\ndeep text" + tail + "\r\n";
}

TEST(ParseMessage, ABodyBeyondTheDepthWalkedSaysSo) {
  // 60 and 70 levels lie on either side of the limit of 64. Beyond it both bodies carry a notice,
  // so the reader does not mistake the message for an empty one.
  EXPECT_EQ(parse(nested_body(60)).body_text, "deep text");
  const auto deep = parse(nested_body(70));
  EXPECT_EQ(deep.body_text, std::string(kTooDeepBody));
  EXPECT_NE(deep.body_html->find("nested more than 64 levels"), std::string::npos);
}

TEST(ParseMessage, NestedMessageIsOneLeaf) {
  std::string raw =
      "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n"
      "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\nContent-Type: multipart/mixed; boundary=c\r\n\r\n"
      "--c\r\nContent-Type: text/plain\r\n\r\ninner body\r\n--c--\r\n--b--\r\n";
  auto m = parse(raw);
  // The attached message counts as one attachment, and its inner text part gets neither an entry
  // of its own nor a place in the body.
  ASSERT_EQ(m.attachments.size(), 1u);
  EXPECT_EQ(m.attachments[0].part_id, "2");
  EXPECT_EQ(m.attachments[0].mime_type, "message/rfc822");
  EXPECT_GT(m.attachments[0].size, 0u);
  // Two leaves: the text and the attached message. Walking into the inner multipart would add a
  // third and shift the numbers of later parts.
  EXPECT_EQ(build_imap_section_map(raw).size(), 2u);
}

// A To header with nothing in it gives null, as a missing one does, and an address without a
// display name leaves from_name null.
TEST(ParseMessage, EmptyToIsNull) {
  auto m = parse("To: \r\nFrom: <a@x>\r\n\r\nx");
  EXPECT_EQ(m.to_addresses, std::nullopt);
  EXPECT_EQ(m.from_name, std::nullopt);
}

// Headers are not always UTF-8: a byte that is not must not keep the record
// from reaching the pages as JSON (nlohmann refuses such strings).
TEST(ParseMessage, BytesThatAreNotUtf8StillMakeJson) {
  struct Row {
    const char* name;
    std::string raw;
  } rows[] = {
      {"attachment subtype", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                             "Content-Type: image/png\r\xf6\xbc\x90\x98x\r\n\r\nPNG\r\n--b--\r\n"},
      {"attachment media type", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                                "Content-Type: im\xe4ge/png\r\n\r\nPNG\r\n--b--\r\n"},
      {"content id", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                     "Content-Type: image/png\r\nContent-ID: <\xff@x>\r\n\r\nPNG\r\n--b--\r\n"},
      {"file name", "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                    "Content-Type: application/pdf; name=\"R\xe9sum\xe9.pdf\"\r\n\r\n%PDF\r\n--b--\r\n"},
      {"sender name", "From: J\xfcrgen <j@example.de>\r\n\r\nx"},
      {"sender address", "From: <j\xfc@example.de>\r\n\r\nx"},
      {"recipients", "To: Ren\xe9 <r@x>, \xff@y\r\nCc: \xc3(\r\n\r\nx"},
      {"message ids", "Message-ID: <\xfe@x>\r\nIn-Reply-To: <\xfd@x>\r\nReferences: <a@x> <\xfc@x>\r\n\r\nx"},
      {"subject", "Subject: caf\xe9\r\n\r\nx"},
  };
  for (const auto& row : rows) {
    auto m = parse(row.raw);
    // nlohmann checks for valid UTF-8 in dump(), not when a string is stored, so building the
    // object alone would prove nothing.
    EXPECT_NO_THROW((void)to_json(m).dump()) << row.name;
  }
}

}  // namespace

// Each receiving server puts its verdict on top; the sender can write any
// number below it.
TEST(ParseMessage, AuthenticationResultsIsTheTopmostHeader) {
  auto m = parse(
      "Authentication-Results: mx.example.com; dmarc=fail\r\n"
      "Received: from evil.test\r\n"
      "Authentication-Results: mx.example.com; dmarc=pass\r\n"
      "From: <boss@bank.example>\r\n\r\nx");
  // Here the first occurrence wins, the reverse of Subject, where the last one does.
  EXPECT_EQ(m.auth_results, "mx.example.com; dmarc=fail");
}

// A value the sender made huge is kept only as far as anything shows it; the
// message's size still counts every byte.
TEST(ParseMessage, HugeHeaderValuesAreBoundedAtParseTime) {
  const std::string huge(8 * 1024 * 1024, 'x');
  const std::string long_name(5000, 'n');
  // Four values of 8 MiB each. The body starts with 4000 spaces, so the snippet has to skip them
  // all before it starts to count its 200 characters.
  const std::string raw = "Subject: " + huge + "\r\nFrom: \"" + long_name + "\" <a@x>\r\nTo: " + huge +
                          "@x\r\nList-Unsubscribe: <" + huge + ">\r\n\r\n" + std::string(4000, ' ') + huge;
  auto m = parse(raw);
  ASSERT_TRUE(m.subject);
  // Subject and sender name are cut to 1000 characters, without the dots that a snippet gets.
  EXPECT_EQ(*m.subject, std::string(1000, 'x'));
  EXPECT_EQ(m.from_name, std::string(1000, 'n'));
  EXPECT_EQ(m.from_address, "a@x");
  ASSERT_TRUE(m.to_addresses);
  // Only an upper bound of 65536 bytes is checked, so the exact place of the cut may change
  // without breaking the test.
  EXPECT_LE(m.to_addresses->size(), 64u * 1024);
  ASSERT_TRUE(m.list_unsubscribe);
  EXPECT_LE(m.list_unsubscribe->size(), 64u * 1024);
  EXPECT_EQ(m.snippet, std::string(200, 'x') + "...");
  EXPECT_EQ(m.raw_size, raw.size());
}

// A cut never leaves half a character, and a subject of many-byte characters
// is counted in characters.
TEST(ParseMessage, CutsKeepWholeCharacters) {
  std::string subject;
  // 1500 characters of two bytes each. Keeping 1000 characters means 2000 bytes; a limit counted
  // in bytes would leave only 500 characters.
  for (int i = 0; i < 1500; ++i) subject += "\xc3\xa9";  // é
  auto m = parse("Subject: " + subject + "\r\n\r\nx");
  ASSERT_TRUE(m.subject);
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += "\xc3\xa9";
  EXPECT_EQ(*m.subject, expected);
}
