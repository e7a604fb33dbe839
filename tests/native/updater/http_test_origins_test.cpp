/*
 * Checks how HTTP requests are steered to other addresses in tests. One function swaps the origin
 * at the front of a URL according to a list of pairs, and the others read those pairs, a
 * connect-to list and a CA file path from environment variables. The environment belongs to the
 * whole process, so the tests that set a variable clear it before the first read and again at the
 * end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "shell/facilities/http.hpp"

using orvalix::shell::apply_test_origins;
using orvalix::shell::test_origins_from_environment;

TEST(HttpTestOrigins, OnlyAWholeOriginIsReplaced) {
  // Each pair is the origin to look for and the text that takes its place. The replacement may
  // have a path of its own, and the rest of the URL follows it: /openai and /v1/chat/completions
  // become /openai/v1/chat/completions.
  const std::vector<std::pair<std::string, std::string>> origins = {
      {"https://api.openai.com", "http://127.0.0.1:9/openai"},
      {"https://models.github.ai", "http://127.0.0.1:9/copilot"},
  };
  struct Case {
    const char* url;
    const char* expected;
  };
  // An origin matches when the URL ends there or goes on with a slash or a question mark. A plain
  // prefix test would also rewrite the longer host and the URL with port 8443.
  const Case cases[] = {
      {"https://api.openai.com/v1/chat/completions", "http://127.0.0.1:9/openai/v1/chat/completions"},
      {"https://api.openai.com?x=1", "http://127.0.0.1:9/openai?x=1"},
      {"https://api.openai.com", "http://127.0.0.1:9/openai"},
      {"https://models.github.ai/inference/chat/completions", "http://127.0.0.1:9/copilot/inference/chat/completions"},
      // A longer host or another port is another origin.
      {"https://api.openai.com.evil.example/v1", "https://api.openai.com.evil.example/v1"},
      {"https://api.openai.com:8443/v1", "https://api.openai.com:8443/v1"},
      {"http://api.openai.com/v1", "http://api.openai.com/v1"},
      {"https://api.anthropic.com/v1/messages", "https://api.anthropic.com/v1/messages"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_test_origins(c.url, origins), c.expected) << c.url;
}

TEST(HttpTestOrigins, ReadFromTheEnvironmentOnlyAsAnObjectOfTexts) {
  unsetenv("ORVALIX_TEST_HTTP_ORIGINS");
  EXPECT_TRUE(test_origins_from_environment().empty());

  // Both sides are tidied on reading: the scheme is lowered and trailing slashes go. Left in
  // place, the slashes would be doubled when a path such as /v1 is appended.
  setenv("ORVALIX_TEST_HTTP_ORIGINS", R"({"HTTPS://api.anthropic.com/":"http://127.0.0.1:9/claude//"})", 1);
  const auto read = test_origins_from_environment();
  // ASSERT ends the test here if the list is empty, since read[0] would then be out of range.
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].first, "https://api.anthropic.com");
  EXPECT_EQ(read[0].second, "http://127.0.0.1:9/claude");

  for (const char* bad : {"[]", "not json", R"({"https://a.example":1})"}) {
    setenv("ORVALIX_TEST_HTTP_ORIGINS", bad, 1);
    EXPECT_THROW(test_origins_from_environment(), std::runtime_error) << bad;
  }
  unsetenv("ORVALIX_TEST_HTTP_ORIGINS");
}

TEST(HttpTestConnectTo, ReadFromTheEnvironmentOnlyAsAListOfTexts) {
  using orvalix::shell::test_ca_file_from_environment;
  using orvalix::shell::test_connect_to_from_environment;
  unsetenv("ORVALIX_TEST_HTTP_CONNECT_TO");
  unsetenv("ORVALIX_TEST_HTTP_CA_FILE");
  EXPECT_TRUE(test_connect_to_from_environment().empty());
  EXPECT_EQ(test_ca_file_from_environment(), "");

  // Entries have the form of libcurl's connect-to option: requested host and port, then the host
  // and port to connect to. They come back unchanged and in order.
  setenv("ORVALIX_TEST_HTTP_CONNECT_TO", R"(["a.test:443:127.0.0.1:9","b.test:443:127.0.0.1:10"])", 1);
  setenv("ORVALIX_TEST_HTTP_CA_FILE", "/tmp/ca.pem", 1);
  EXPECT_EQ(test_connect_to_from_environment(), (std::vector<std::string>{"a.test:443:127.0.0.1:9", "b.test:443:127.0.0.1:10"}));
  EXPECT_EQ(test_ca_file_from_environment(), "/tmp/ca.pem");

  // The last value is valid JSON and holds a well-formed entry, yet it is refused because it is a
  // bare text and not a list.
  for (const char* bad : {"{}", "not json", "[1]", R"("a.test:443:127.0.0.1:9")"}) {
    setenv("ORVALIX_TEST_HTTP_CONNECT_TO", bad, 1);
    EXPECT_THROW(test_connect_to_from_environment(), std::runtime_error) << bad;
  }
  unsetenv("ORVALIX_TEST_HTTP_CONNECT_TO");
  unsetenv("ORVALIX_TEST_HTTP_CA_FILE");
}
