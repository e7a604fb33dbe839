/*
 * Checks how command arguments are read from JSON and the exact error text when that fails. Each
 * failure case parses its arguments, wraps them in an ArgReader with the command's name and runs
 * one typed read, whose CommandError text must match. The second test reads several values of
 * different types through one reader. The texts carry the command, the key and the expected type,
 * so rewording an error means changing the table here.
 */
#include "lib/args.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace orvalix::host {
namespace {

using nlohmann::json;

struct Case {
  std::string_view name;
  std::string_view args;
  // std::function lets rows hold different lambdas, each fixing the key and type to read.
  std::function<void(const ArgReader&)> read;
  std::string_view message;  // empty: reads without error
};

// A required key that is null is reported like a missing one, while an optional one reads as empty
// in both cases. A value of the wrong type is an error even for an optional key. Ranges follow the
// C++ type: 65536 is one too many for a 16-bit port, and 4294967295 is the largest uid that still
// reads.
TEST(ArgReaderTest, FailureTexts) {
  auto uid = [](const ArgReader& r) { (void)r.required<std::uint32_t>("uid"); };
  auto port = [](const ArgReader& r) { (void)r.required<std::uint16_t>("port"); };
  auto since = [](const ArgReader& r) { (void)r.optional<std::string>("sinceDate"); };
  // A bad element is reported with the element's type: the "2" in [1,"2"] is said to be no u32.
  auto uids = [](const ArgReader& r) { (void)r.required<std::vector<std::uint32_t>>("uids"); };
  const Case cases[] = {
      {"imap_fetch_message_body", R"({"folder":"INBOX"})", uid,
       "invalid args `uid` for command `imap_fetch_message_body`: command imap_fetch_message_body missing "
       "required key uid"},
      {"imap_fetch_message_body", R"({"uid":null})", uid,
       "invalid args `uid` for command `imap_fetch_message_body`: command imap_fetch_message_body missing "
       "required key uid"},
      {"imap_fetch_message_body", R"({"uid":"7"})", uid,
       R"(invalid args `uid` for command `imap_fetch_message_body`: invalid type: string "7", expected u32)"},
      {"imap_fetch_message_body", R"({"uid":-1})", uid,
       "invalid args `uid` for command `imap_fetch_message_body`: invalid value: integer `-1`, expected u32"},
      {"imap_fetch_message_body", R"({"uid":7.5})", uid,
       "invalid args `uid` for command `imap_fetch_message_body`: invalid type: floating point `7.5`, expected u32"},
      {"start_oauth_server", R"({"port":65536,"state":"s"})", port,
       "invalid args `port` for command `start_oauth_server`: invalid value: integer `65536`, expected u16"},
      {"imap_set_flags", R"({"uids":[1,"2"]})", uids,
       R"(invalid args `uids` for command `imap_set_flags`: invalid type: string "2", expected u32)"},
      {"imap_search_folder", R"({"sinceDate":5})", since,
       "invalid args `sinceDate` for command `imap_search_folder`: invalid type: integer `5`, expected a string"},
      // Arguments that are no object: every key is missing.
      {"imap_fetch_message_body", "[1]", uid,
       "invalid args `uid` for command `imap_fetch_message_body`: command imap_fetch_message_body missing "
       "required key uid"},
      {"imap_fetch_message_body", "null", uid,
       "invalid args `uid` for command `imap_fetch_message_body`: command imap_fetch_message_body missing "
       "required key uid"},
      // Keys are exact: camelCase, case-sensitive.
      {"imap_fetch_message_body", R"({"UID":1})", uid,
       "invalid args `uid` for command `imap_fetch_message_body`: command imap_fetch_message_body missing "
       "required key uid"},
      {"imap_fetch_message_body", R"({"uid":4294967295,"extra":"ignored"})", uid, ""},
      {"imap_search_folder", R"({"sinceDate":null})", since, ""},
      {"imap_search_folder", R"({})", since, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::string(c.args));
    const json args = json::parse(c.args);
    const ArgReader reader(c.name, args);
    try {
      c.read(reader);
      // Reached only when the read succeeded, so a row that expects an error fails here by its
      // non-empty message.
      EXPECT_EQ(c.message, "");
    } catch (const CommandError& e) {
      // A row that expects success fails here if the read throws, since its message is empty.
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

// Reading does not use a key up: "folder" is read as required and again as optional.
TEST(ArgReaderTest, ReadsValues) {
  const json args = json::parse(R"({"folder":"INBOX","uid":42,"add":true,"sinceDate":null,"config":{"a":1}})");
  const ArgReader reader("imap_set_flags", args);
  EXPECT_EQ(reader.required<std::string>("folder"), "INBOX");
  EXPECT_EQ(reader.required<std::uint32_t>("uid"), 42u);
  EXPECT_TRUE(reader.required<bool>("add"));
  EXPECT_EQ(reader.optional<std::string>("sinceDate"), std::nullopt);
  EXPECT_EQ(reader.optional<std::string>("folder"), "INBOX");
  // Asking for json hands back the nested object as it stands, for commands that read its fields
  // themselves.
  EXPECT_EQ(reader.required<json>("config"), json::parse(R"({"a":1})"));
}

}  // namespace
}  // namespace orvalix::host
