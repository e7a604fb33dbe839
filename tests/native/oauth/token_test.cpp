// The token requests against a loopback endpoint that records what it got:
// the exact form fields, the strict reading of the reply and the texts.
#include <gtest/gtest.h>

#include <cstdlib>

#include "loopback.hpp"
#include "net/time_limit.hpp"
#include "oauth/token.hpp"

using namespace orvalix;
using namespace orvalix::test;

namespace {

// Runs the call and returns the text of the net::Failure it throws. The closing "(no failure)"
// makes a call that wrongly succeeds show up as a text mismatch; an exception of another type
// passes through and fails the test.
template <class Body>
std::string failure_of(Body&& body) {
  try {
    body();
  } catch (const net::Failure& e) {
    return e.what();
  }
  return "(no failure)";
}

// The code holds a slash, a space and an ampersand so that form encoding shows in the body: "4/0A
// b&c" is sent as "4%2F0A+b%26c". The optional verifier, secret and scope are left for the caller
// to set.
oauth::ExchangeRequest exchange(std::string url) {
  oauth::ExchangeRequest r;
  r.token_url = std::move(url);
  r.code = "4/0A b&c";
  r.client_id = "client-1";
  r.redirect_uri = "http://localhost:17248";
  return r;
}

// The two slashes in the refresh token must arrive as "%2F%2F". Secret and scope stay unset here
// too.
oauth::RefreshRequest refresh(std::string url) {
  oauth::RefreshRequest r;
  r.token_url = std::move(url);
  r.refresh_token = "1//rt";
  r.client_id = "client-1";
  return r;
}

// Holds the six keys in the order to_json writes them, so it serves both as a reply and as the
// expected dump.
const std::string kFull =
    R"({"access_token":"at","refresh_token":"rt","expires_in":3599,"token_type":"Bearer","scope":"a b","id_token":"jwt"})";

// An unset optional leaves its field out. Set but empty, the verifier and scope are still sent as
// "code_verifier=" and "scope=", while an empty secret is dropped. The refresh form has no
// verifier. In the verifier, "~" is sent as "%7E" while "-", "." and "_" stay.
TEST(TokenForm, FieldsInOrderAsGiven) {
  struct Case {
    std::optional<std::string> verifier, secret, scope;
    std::string exchange_body, refresh_body;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt,
       "code=4%2F0A+b%26c&client_id=client-1&redirect_uri=http%3A%2F%2Flocalhost%3A17248&grant_type=authorization_code",
       "refresh_token=1%2F%2Frt&client_id=client-1&grant_type=refresh_token"},
      {"", "", "",
       "code=4%2F0A+b%26c&client_id=client-1&redirect_uri=http%3A%2F%2Flocalhost%3A17248&grant_type=authorization_code"
       "&code_verifier=&scope=",
       "refresh_token=1%2F%2Frt&client_id=client-1&grant_type=refresh_token&scope="},
      {"v-1._~", "s3cret", "IMAP.AccessAsUser.All offline_access",
       "code=4%2F0A+b%26c&client_id=client-1&redirect_uri=http%3A%2F%2Flocalhost%3A17248&grant_type=authorization_code"
       "&code_verifier=v-1._%7E&client_secret=s3cret&scope=IMAP.AccessAsUser.All+offline_access",
       "refresh_token=1%2F%2Frt&client_id=client-1&grant_type=refresh_token&client_secret=s3cret"
       "&scope=IMAP.AccessAsUser.All+offline_access"},
  };
  for (const auto& c : cases) {
    // An endpoint records one request, so each call gets its own. It stores the request before it
    // sends the reply, so body() is complete once the call has returned.
    TokenEndpoint endpoint(http_reply(200, kFull));
    auto e = exchange(endpoint.url());
    e.code_verifier = c.verifier;
    e.client_secret = c.secret;
    e.scope = c.scope;
    oauth::oauth_exchange_token(e);
    EXPECT_EQ(endpoint.body(), c.exchange_body);
    std::string request = endpoint.request();
    // rfind with position 0 can match only at the start, so 0 means the request begins with this
    // line.
    EXPECT_EQ(request.rfind("POST /token HTTP/1.1\r\n", 0), 0u);
    EXPECT_NE(request.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);

    TokenEndpoint again(http_reply(200, kFull));
    auto r = refresh(again.url());
    r.client_secret = c.secret;
    r.scope = c.scope;
    oauth::oauth_refresh_token(r);
    EXPECT_EQ(again.body(), c.refresh_body);
  }
}

// Missing optional keys and explicit nulls both come out as null, and unknown keys are ignored.
// White space around the object is accepted, and so is an expires_in of 0.
TEST(TokenReply, ReadsTheRecordAndWritesAllSixKeys) {
  struct Case {
    std::string body, json;
  } cases[] = {
      {kFull, kFull},
      {R"({"access_token":"at","expires_in":60,"token_type":"Bearer","extra":{"x":1}})",
       R"({"access_token":"at","refresh_token":null,"expires_in":60,"token_type":"Bearer","scope":null,"id_token":null})"},
      {R"( {"access_token":"at","expires_in":0,"token_type":"t","scope":null} )" "\n",
       R"({"access_token":"at","refresh_token":null,"expires_in":0,"token_type":"t","scope":null,"id_token":null})"},
  };
  for (const auto& c : cases) {
    TokenEndpoint endpoint(http_reply(200, c.body));
    // Comparing the dumped text rather than parsed JSON also pins the order of the keys.
    EXPECT_EQ(oauth::to_json(oauth::oauth_exchange_token(exchange(endpoint.url()))).dump(), c.json) << c.body;
  }
}

// Each body arrives with status 200, so what fails is the reading. Nothing is converted or
// repaired: "3600" and 3600.0 are no integers here, a repeated key is an error, and so is text
// after the object. All cases share one message.
TEST(TokenReply, UnreadableSuccessRepliesFail) {
  const std::string bodies[] = {
      R"({"access_token":"at","expires_in":"3600","token_type":"Bearer"})",
      R"({"access_token":"at","expires_in":3600.0,"token_type":"Bearer"})",
      R"({"access_token":"at","expires_in":-1,"token_type":"Bearer"})",
      R"({"access_token":"at","expires_in":3600})",
      R"({"access_token":null,"expires_in":3600,"token_type":"Bearer"})",
      R"({"access_token":"a","access_token":"b","expires_in":3600,"token_type":"Bearer"})",
      R"({"access_token":"at","expires_in":3600,"token_type":"Bearer","scope":5})",
      R"({"access_token":"at","expires_in":3600,"token_type":"Bearer"} x)",
      R"(["access_token"])",
      "",
  };
  for (const auto& body : bodies) {
    TokenEndpoint endpoint(http_reply(200, body));
    EXPECT_EQ(failure_of([&] { oauth::oauth_refresh_token(refresh(endpoint.url())); }),
              "Failed to parse token response: error decoding response body")
        << body;
  }
}

// The text after the prefix is the reply's body as received, not a field picked from its JSON. The
// prefix tells a failed refresh from a failed exchange.
TEST(TokenReply, RefusalsCarryTheBodyUnchanged) {
  const std::string error = R"({"error":"invalid_grant","error_description":"Bad Request"})";
  TokenEndpoint a(http_reply(400, error));
  EXPECT_EQ(failure_of([&] { oauth::oauth_refresh_token(refresh(a.url())); }), "Token refresh failed: " + error);
  TokenEndpoint b(http_reply(401, error));
  EXPECT_EQ(failure_of([&] { oauth::oauth_exchange_token(exchange(b.url())); }), "Token exchange failed: " + error);
  // A body cut short counts as unreadable.
  TokenEndpoint c("HTTP/1.1 500 Oops\r\nContent-Length: 100\r\nConnection: close\r\n\r\npartial");
  // The header promises 100 bytes and only the 7 of "partial" follow, so the fixed text stands in
  // for the body.
  EXPECT_EQ(failure_of([&] { oauth::oauth_exchange_token(exchange(c.url())); }),
            "Token exchange failed: Unknown error");
}

TEST(TokenRequest, UrlWithNulIsRefusedBeforeAnyRequest) {
  // The URL parser would stop at the NUL and post the form to the part before it.
  TokenEndpoint endpoint(http_reply(200, kFull));
  // Cuts the 6 characters of "/token" and appends 17 bytes that begin with a NUL. The explicit
  // length is needed, since a string built from the bare literal would end at that NUL and be
  // empty.
  const std::string url = endpoint.url().substr(0, endpoint.url().size() - 6) + std::string("\0.evil.test/token", 17);
  EXPECT_EQ(failure_of([&] { oauth::oauth_exchange_token(exchange(url)); }),
            "Token exchange request failed: builder error: Malformed input to a URL function");
  EXPECT_EQ(failure_of([&] { oauth::oauth_refresh_token(refresh(url)); }),
            "Token refresh request failed: builder error: Malformed input to a URL function");
  // Still empty after both calls: the endpoint was up but received nothing.
  EXPECT_EQ(endpoint.request(), "");
}

TEST(TokenRequest, RequestsThatGetNoReply) {
  EXPECT_EQ(failure_of([&] { oauth::oauth_exchange_token(exchange("not an address")); }).rfind(
                "Token exchange request failed: builder error", 0),
            0u);
  // A port with no listener, so the connection is refused.
  std::uint16_t closed = free_port();
  std::string refused = failure_of([&] {
    oauth::oauth_refresh_token(refresh("http://127.0.0.1:" + std::to_string(closed) + "/token"));
  });
  // Only the start is compared, because the port differs from run to run.
  EXPECT_EQ(refused.rfind("Token refresh request failed: error sending request for url (http://127.0.0.1:", 0), 0u)
      << refused;

  ::setenv("ORVALIX_TEST_TIME_SCALE", "30", 1);  // the 30 s limit becomes 1 s
  TokenEndpoint silent("");
  // The endpoint takes the request and then only reads on until the client closes, so the call can
  // end only by its time limit. The scale has to be set before this call and is removed after it
  // so that later tests keep the full limit.
  std::string timed_out = failure_of([&] { oauth::oauth_exchange_token(exchange(silent.url())); });
  ::unsetenv("ORVALIX_TEST_TIME_SCALE");
  EXPECT_EQ(timed_out.rfind("Token exchange request failed: error sending request for url (" + silent.url() + "): ",
                            0),
            0u)
      << timed_out;
  // Leaves out the first letter to accept both "Timed out" and "timed out".
  EXPECT_NE(timed_out.find("imed out"), std::string::npos) << timed_out;
}

}  // namespace
