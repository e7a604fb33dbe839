/*
 * Exercises the Content-Security-Policy helpers on short policy strings. parse_policy turns a text
 * into an ordered list of directive names with their sources, and write_policy turns it back;
 * extend_policy and admit_test_origin take and return policy text, so the tests often parse their
 * result to look at single directives. replace_nonces and random_nonce are tested on their own,
 * with a counter in place of random numbers where the result must be predictable.
 */
#include "shell/csp.hpp"

#include <gtest/gtest.h>

#include <set>

namespace orvalix::shell {
namespace {

TEST(PolicyTextTest, ParseSkipsEmptyPartsAndExtraBlanks) {
  // Empty parts between semicolons vanish, but a directive without sources, such as frame-src
  // here, is kept with an empty list.
  const auto d = parse_policy("  default-src   'self' ;; img-src 'self' data:;frame-src;  ");
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], (Directives::value_type{"default-src", {"'self'"}}));
  EXPECT_EQ(d[1], (Directives::value_type{"img-src", {"'self'", "data:"}}));
  EXPECT_EQ(d[2], (Directives::value_type{"frame-src", {}}));
  EXPECT_EQ(write_policy(d), "default-src 'self'; img-src 'self' data:; frame-src");
  EXPECT_TRUE(parse_policy("").empty());
}

std::vector<std::string> hashes(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("'sha256-h" + std::to_string(i) + "='");
  return out;
}

TEST(ExtendPolicyTest, HashesAndNoncesGoWhereTheyBelong) {
  const std::string policy =
      "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src http://localhost:*; "
      "frame-src 'self'";
  // The arguments after the policy are script hashes, script nonces and style nonces. Hashes are
  // passed as finished sources, nonces as bare numbers that get wrapped as 'nonce-11'.
  const auto extended = parse_policy(extend_policy(policy, hashes(26), {"11"}, {"22", "23"}));
  ASSERT_EQ(extended.size(), 5u);
  const char* order[] = {"default-src", "script-src", "style-src", "connect-src", "frame-src"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(extended[i].first, order[i]);

  const auto& script = extended[1].second;
  // The original 'self', one nonce and 26 hashes make 28 sources, so the last hash, h25, sits at
  // index 27.
  ASSERT_EQ(script.size(), 1u + 1u + 26u);
  EXPECT_EQ(script[0], "'self'");
  EXPECT_EQ(script[1], "'nonce-11'");
  EXPECT_EQ(script[2], "'sha256-h0='");
  EXPECT_EQ(script[27], "'sha256-h25='");
  // A nonce would switch 'unsafe-inline' off and block style attributes.
  EXPECT_EQ(extended[2].second, (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
  EXPECT_EQ(extended[3].second, (std::vector<std::string>{"http://localhost:*"}));
}

TEST(ExtendPolicyTest, StyleSourceWithoutUnsafeInlineGetsTheNonces) {
  EXPECT_EQ(extend_policy("style-src 'self'; img-src data:", {}, {}, {"5", "6"}),
            "style-src 'self' 'nonce-5' 'nonce-6'; img-src data:");
}

// Directives that have to be added go to the end, script-src before style-src, and default-src
// itself stays as it was.
TEST(ExtendPolicyTest, MissingDirectiveStartsFromDefaultSource) {
  // Without script-src the engine uses default-src; adding a bare script-src
  // would drop 'self' for scripts.
  EXPECT_EQ(extend_policy("default-src 'self' data:", {"'sha256-x='"}, {}, {"7"}),
            "default-src 'self' data:; script-src 'self' data: 'sha256-x='; style-src 'self' data: 'nonce-7'");
  // Nothing restricts scripts at all: nothing to add.
  EXPECT_EQ(extend_policy("img-src 'self'", {"'sha256-x='"}, {"1"}, {"2"}), "img-src 'self'");
  // Nothing to add: the policy text is only normalised.
  EXPECT_EQ(extend_policy("default-src  'self';", {}, {}, {}), "default-src 'self'");
}

TEST(ReplaceNoncesTest, EveryPlaceholderGetsItsOwnNumber) {
  int n = 0;
  // Counts its own calls, so the results show that it runs once per placeholder, in page order.
  auto next = [&] { return std::to_string(100 + n++); };
  // The last two placeholders touch, so the search must go on right behind each replacement.
  std::string page = "a__ORVALIX_STYLE_NONCE__b__ORVALIX_STYLE_NONCE____ORVALIX_STYLE_NONCE__";
  EXPECT_EQ(replace_nonces(page, kStyleNoncePlaceholder, next), (std::vector<std::string>{"100", "101", "102"}));
  EXPECT_EQ(page, "a100b101102");

  std::string none = "<p>no placeholders</p>";
  EXPECT_TRUE(replace_nonces(none, kScriptNoncePlaceholder, next).empty());
  EXPECT_EQ(none, "<p>no placeholders</p>");
}

TEST(RandomNonceTest, DecimalAndFresh) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const auto nonce = random_nonce();
    ASSERT_FALSE(nonce.empty());
    // 20 digits is the longest decimal form of an unsigned 64-bit number.
    EXPECT_LE(nonce.size(), 20u);
    EXPECT_EQ(nonce.find_first_not_of("0123456789"), std::string::npos) << nonce;
    seen.insert(nonce);
  }
  // A repeated nonce would leave the set with fewer than 50 entries.
  EXPECT_EQ(seen.size(), 50u);
}

TEST(AdmitTestOriginTest, EveryFetchDirectiveAdmitsTheOrigin) {
  const std::string origin = "http://127.0.0.1:4321";
  const auto d = parse_policy(admit_test_origin(
      "default-src 'self'; script-src 'self'; img-src 'self' data:; object-src 'none'; frame-src 'self'", origin));
  std::set<std::string> names;
  for (const auto& [name, sources] : d) {
    names.insert(name);
    EXPECT_NE(std::find(sources.begin(), sources.end(), origin), sources.end()) << name;
    // 'none' has its meaning only as the sole source, so it must go once the origin is added;
    // object-src covers this.
    EXPECT_EQ(std::find(sources.begin(), sources.end(), "'none'"), sources.end()) << name;
  }
  // The input names five directives; the others in this list have to be added, since one left to
  // fall back would not show the origin as its own source.
  for (const char* name : {"default-src", "script-src", "style-src", "img-src", "media-src", "font-src", "connect-src",
                           "frame-src", "object-src", "child-src", "worker-src", "manifest-src", "prefetch-src"}) {
    EXPECT_TRUE(names.count(name)) << name;
  }
  // A directive it adds keeps what default-src allowed.
  for (const auto& [name, sources] : d) {
    // Checks nothing if media-src is absent, which the loop above already rules out.
    if (name == "media-src") EXPECT_EQ(sources, (std::vector<std::string>{"'self'", origin}));
  }
}

TEST(AdmitTestOriginTest, RefusesAnythingButALoopbackPort) {
  // In turn: no port, an empty port, the wrong scheme, a path, another host, a second directive
  // smuggled in behind a semicolon, a wildcard and a port of six digits. The origin becomes part
  // of the policy text, so a semicolon in it would start a directive of its own.
  for (const char* origin : {"http://127.0.0.1", "http://127.0.0.1:", "https://127.0.0.1:80", "http://127.0.0.1:80/x",
                             "http://example.com:80", "http://127.0.0.1:80; script-src *", "*", "http://127.0.0.1:123456"}) {
    EXPECT_THROW(admit_test_origin("default-src 'self'", origin), std::invalid_argument) << origin;
  }
}

}  // namespace
}  // namespace orvalix::shell
