/*
 * Runs the settings reader over a table of JSON texts, each either accepted or refused with an
 * exact message. Every row is parsed first, so the refusals come from the reader and not from the
 * JSON parser. Accepted rows give the settings as an object or as an array in field order, and
 * must yield the same host and port.
 */
#include "net/server_settings.hpp"

#include <gtest/gtest.h>

namespace {

struct Settings {
  std::string host;
  std::uint16_t port = 0;
  std::string security, username, password, auth_method;
  bool accept_invalid_certs = false;
};

struct Case {
  const char* name;
  const char* json;
  const char* error;  // nullptr: accepted
};

class ServerSettingsTest : public ::testing::TestWithParam<Case> {};

TEST_P(ServerSettingsTest, ReadsOrRefusesWithTheReadersText) {
  const Case& c = GetParam();
  const auto value = nlohmann::json::parse(c.json);
  // Only host and port are compared, so an accepted row has to carry these two values.
  if (c.error == nullptr) {
    const auto s = orvalix::net::read_server_settings<Settings>(value, "struct ImapConfig");
    EXPECT_EQ(s.host, "imap.example.test");
    EXPECT_EQ(s.port, 993);
    return;
  }
  try {
    orvalix::net::read_server_settings<Settings>(value, "struct ImapConfig");
    // FAIL records the failure and returns without throwing, so the handler below can't swallow
    // it.
    FAIL() << "accepted";
  } catch (const orvalix::json_read::Error& e) {
    EXPECT_STREQ(e.what(), c.error);
  }
}

// Leaves out accept_invalid_certs, which may be absent; the certs_null row shows that an explicit
// null is still refused.
constexpr const char* kGood =
    R"({"host":"imap.example.test","port":993,"security":"tls","username":"u","password":"p","auth_method":"password"})";

// The port_range row uses 70000, above the 65535 that a u16 holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerSettingsTest,
    ::testing::Values(
        Case{"object", kGood, nullptr},
        Case{"array", R"(["imap.example.test",993,"tls","u","p","password",true])", nullptr},
        Case{"missing", R"({"host":"h","port":993,"security":"tls","username":"u","password":"p"})",
             "missing field `auth_method`"},
        Case{"port_text", R"({"host":"h","port":"993","security":"tls","username":"u","password":"p","auth_method":"x"})",
             "invalid type: string \"993\", expected u16"},
        Case{"port_range", R"({"host":"h","port":70000,"security":"tls","username":"u","password":"p","auth_method":"x"})",
             "invalid value: integer `70000`, expected u16"},
        Case{"certs_null",
             R"({"host":"h","port":1,"security":"tls","username":"u","password":"p","auth_method":"x","accept_invalid_certs":null})",
             "invalid type: null, expected a boolean"},
        Case{"short_array", R"(["h",1,"tls"])", "invalid length 3, expected struct ImapConfig with 7 elements"},
        Case{"long_array", R"(["h",1,"tls","u","p","x",true,1])", "invalid length 8, expected fewer elements in array"},
        Case{"text", R"("imap.example.test")", "invalid type: string \"imap.example.test\", expected struct ImapConfig"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
