#include "shell/facilities/url_scope.hpp"

#include <gtest/gtest.h>

#include "shell/facilities/http_transfer.hpp"

using orvalix::shell::normalize_http_url;
using orvalix::shell::UrlScope;

TEST(UrlScope, HttpScopeAdmitsAnyHostAndPathOverHttpOnly) {
  const auto scope = UrlScope::http_default();
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"http://localhost:11434/v1/chat/completions", true},
      {"https://bucket.s3.eu-west-1.amazonaws.com/key?x-id=1", true},
      {"https://example.com", true},
      {"http://[::1]:8080/", true},
      {"file:///etc/passwd", false},
      {"ftp://x", false},
      {"httpx://x", false},
      {"data:text/plain,http://x", false},
      {"javascript:http://x", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
}

TEST(UrlScope, StarsMatchRunsInOrder) {
  const UrlScope scope({"https://*.example.com/*/inbox", "mailto:*", "exact://only"});
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://a.example.com/x/inbox", true},
      {"https://a.b.example.com/x/y/inbox", true},
      {"https://example.com/x/inbox", false},
      {"https://a.example.com/x/inbox/more", false},
      {"https://a.example.com/inbox", false},  // the middle piece may not overlap the end
      {"mailto:", true},
      {"exact://only", true},
      {"exact://only/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(scope.allows(c.url), c.allowed) << c.url;
}

TEST(UrlScope, CheckedUrlIsTheNormalFormThatIsRequested) {
  // A scheme in capitals is the same scheme: it is checked, and sent, lowered.
  EXPECT_EQ(normalize_http_url("HTTP://Example.com"), "http://Example.com/");
  EXPECT_TRUE(UrlScope::http_default().allows(normalize_http_url("HTTPS://example.com/a?b=c")));
  EXPECT_FALSE(UrlScope::http_default().allows(normalize_http_url("FILE:///etc/passwd")));
  EXPECT_THROW(normalize_http_url("example.com/no-scheme"), orvalix::shell::HttpError);
  EXPECT_THROW(normalize_http_url("not a url"), orvalix::shell::HttpError);
  // A NUL would cut the URL at libcurl's C-string boundary and send the request to the prefix.
  EXPECT_THROW(normalize_http_url(std::string("https://example.com\0.evil.test/", 31)), orvalix::shell::HttpError);
  // Not guessed at: a space must come percent-encoded.
  EXPECT_THROW(normalize_http_url("https://example.com/a b"), orvalix::shell::HttpError);
}
