// Reading the redirect request and the fixed answers, without a socket.
#include <gtest/gtest.h>

#include "oauth/redirect.hpp"

using namespace orvalix::oauth;

namespace {

// Values are percent-decoded and "+" becomes a space, but a "%" without two hex digits after it
// stays, so "%+x" gives "% x". A value that is not UTF-8 once decoded comes back whole as sent,
// its "+" included. When a key repeats, the last value wins.
TEST(ParseQueryString, DecodesValuesAsTheBrowserSentThem) {
  struct Case {
    std::string path, key, value;
  } cases[] = {
      {"/?code=4%2F0Ab", "code", "4/0Ab"},
      {"/?code=%41%61", "code", "Aa"},
      {"/?code=a+b", "code", "a b"},
      {"/?code=ab%4", "code", "ab%4"},
      {"/?code=%zz", "code", "%zz"},
      {"/?code=%+x", "code", "% x"},
      {"/?code=%\xc3\xa9", "code", "%\xc3\xa9"},
      {"/?code=%FF+a", "code", "%FF+a"},  // not UTF-8 once decoded: kept as sent
      {"/?code=a=b=c", "code", "a=b=c"},
      {"/?code=one&code=two", "code", "two"},
      {"/?x&code=v&", "code", "v"},
  };
  for (const auto& c : cases) {
    QueryMap q = parse_query_string(c.path);
    // ASSERT ends the test at a missing key, so the lookup below does not run for a key the parser
    // left out.
    ASSERT_TRUE(q.count(c.key)) << c.path;
    EXPECT_EQ(q[c.key], c.value) << c.path;
  }
  EXPECT_TRUE(parse_query_string("/favicon.ico").empty());
  // Keys are compared as sent: "%63ode" would decode to "code" but does not count as it.
  EXPECT_FALSE(parse_query_string("/?%63ode=x").count("code"));
  // Only the first "?" opens the query. The second belongs to the value of code, so no state key
  // appears.
  EXPECT_FALSE(parse_query_string("/?code=1?state=2").count("state"));
}

// Each request is judged against the expected state "S", case included, so "s" is a mismatch. With
// the right state, a code that is present but empty still counts as Code, while a missing one is
// Failed.
TEST(ParseAuthCodeAndState, JudgesEachRequest) {
  using Kind = RedirectVerdict::Kind;
  struct Case {
    std::string request;
    Kind kind;
    std::string text;
  } cases[] = {
      {"GET /?code=c1&state=S HTTP/1.1\r\nHost: x\r\n\r\n", Kind::Code, ""},
      {"GET /?state=S&code= HTTP/1.1\r\n", Kind::Code, ""},
      {"", Kind::NotRedirect, "Empty request"},
      {"GET\r\n", Kind::NotRedirect, "No path in request"},
      {"GET /favicon.ico HTTP/1.1\r\n", Kind::NotRedirect, "No auth code in redirect"},
      {"GET /?code=c1 HTTP/1.1\r\n", Kind::OtherState, "No state in redirect"},
      {"GET /?code=c1?state=S HTTP/1.1\r\n", Kind::OtherState, "No state in redirect"},
      {"GET /?state=S HTTP/1.1\r\n", Kind::Failed, "No auth code in redirect"},
      {"GET /?code=c1&state=s HTTP/1.1\r\n", Kind::OtherState, "OAuth state mismatch \u2014 possible CSRF attack"},
      {"GET /?error=access_denied&state=S HTTP/1.1\r\n", Kind::Failed, "OAuth error: access_denied"},
      {"GET /?error=a+b%21&state=S HTTP/1.1\r\n", Kind::Failed, "OAuth error: a b!"},
      // The state is checked first: a forged error cannot end the sign-in.
      {"GET /?error=access_denied&state=forged HTTP/1.1\r\n", Kind::OtherState,
       "OAuth state mismatch \u2014 possible CSRF attack"},
      {"GET /?error=access_denied HTTP/1.1\r\n", Kind::OtherState, "No state in redirect"},
      // "error=" inside a longer key is no error.
      {"GET /?myerror=x&code=c1&state=S HTTP/1.1\r\n", Kind::Code, ""},
  };
  for (const auto& c : cases) {
    RedirectVerdict v = parse_auth_code_and_state(c.request, "S");
    EXPECT_EQ(v.kind, c.kind) << c.request;
    // The text column is compared only for refusals; Code rows leave it blank.
    if (c.kind != Kind::Code) {
      EXPECT_EQ(v.failure, c.text) << c.request;
    }
  }
  // The request line needs no line ending to be read, and the code comes back decoded.
  RedirectVerdict ok = parse_auth_code_and_state("GET /?code=4%2FxY&state=S HTTP/1.1", "S");
  EXPECT_EQ(ok.code, "4/xY");
  EXPECT_EQ(ok.state, "S");
}

TEST(SuccessResponse, IsByteExact) {
  const std::string page(success_page());
  // The same 425 stands in the Content-Length header below, so a change to the page has to change
  // both.
  EXPECT_EQ(page.size(), 425u);
  EXPECT_EQ(std::count(page.begin(), page.end(), '\n'), 9);
  EXPECT_NE(page.find("<title>Orvalix</title>"), std::string::npos);
  EXPECT_NE(page.find("Account Connected!"), std::string::npos);
  EXPECT_EQ(std::string(success_response()),
            "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 425\r\n"
            "X-Content-Type-Options: nosniff\r\nX-Frame-Options: DENY\r\nConnection: close\r\n\r\n" +
                page);
}

TEST(LossyUtf8, ReplacesIllFormedBytes) {
  // The lone 0xff becomes U+FFFD (ef bf bd) and the valid two-byte character stays. The literals
  // are split after \xff and \xbd because a hex escape would otherwise take in the following "b".
  EXPECT_EQ(lossy_utf8("a\xff" "b\xc3\xa9"), "a\xef\xbf\xbd" "b\xc3\xa9");
}

}  // namespace
