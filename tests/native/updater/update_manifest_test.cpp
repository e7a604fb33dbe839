/*
 * Follows an update from the server's answer to a package name: versions are parsed and ordered, a
 * release manifest is read for one platform, a file name is taken from the package URL, and an
 * endpoint template is filled in. Version parsing reports bad input with an empty result, while
 * the manifest parser throws UpdateError with a text that names the faulty field.
 */
#include "shell/facilities/update_manifest.hpp"

#include <gtest/gtest.h>

using namespace orvalix::shell;

namespace {

// For versions the test expects to be valid. A refused text is recorded as a failure and a default
// version is returned, so the test goes on without reading an empty optional.
SemVer v(const char* text) {
  auto parsed = SemVer::parse(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(SemVer{});
}

}  // namespace

TEST(SemVer, OrdersAsTheVersioningRulesSay) {
  // Each strictly before the next.
  const char* ascending[] = {"0.4.20",      "0.4.21-alpha", "0.4.21-alpha.1", "0.4.21-alpha.beta", "0.4.21-beta.2",
                             "0.4.21-beta.11", "0.4.21-rc.1", "0.4.21",         "0.4.22",            "0.10.0",
                             "1.0.0"};
  // Neighbours are enough because the order is transitive: 11 entries give 10 comparisons. Numeric
  // parts compare as numbers, so beta.2 comes before beta.11 and 0.4.22 before 0.10.0. A
  // pre-release comes before its release.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i)
    EXPECT_EQ(compare(v(ascending[i]), v(ascending[i + 1])), std::strong_ordering::less)
        << ascending[i] << " < " << ascending[i + 1];
  // A leading v is accepted, and build metadata after the plus sign has no part in the comparison.
  EXPECT_EQ(compare(v("v1.2.3+build.5"), v("1.2.3")), std::strong_ordering::equal);
}

TEST(SemVer, RefusesWhatIsNoVersion) {
  // Leading zeros are refused in the core and in numeric pre-release parts, as are empty parts.
  // The 20-digit number is too large for 64 bits and must be refused, not wrapped round.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "1.2.3+", " 1.2.3",
                           "1.2.3-a..b", "99999999999999999999.0.0"})
    EXPECT_FALSE(SemVer::parse(text).has_value()) << text;
  // Build metadata is kept in the text although it does not affect ordering. The leading v is not.
  EXPECT_EQ(v("v2.0.0-rc.1+sha.abc").text(), "2.0.0-rc.1+sha.abc");
}

TEST(ReleaseManifest, ReadsPlatformEntryOrTopLevelPackage) {
  const auto doc = nlohmann::json::parse(R"({"version":"0.5.0","notes":"n","pub_date":"d",
      "platforms":{"linux-x86_64":{"url":"https://h/p.tgz","signature":"c2ln"}}})");
  const auto m = parse_release_manifest(doc, "linux-x86_64");
  EXPECT_EQ(m.version.text(), "0.5.0");
  EXPECT_EQ(m.notes, "n");
  EXPECT_EQ(m.pub_date, "d");
  EXPECT_EQ(m.url, "https://h/p.tgz");
  EXPECT_EQ(m.signature, "c2ln");

  // Without a `platforms` object the package is read from the top level, so the platform name "x"
  // is never looked up. A null `notes` counts as absent.
  const auto top = parse_release_manifest(
      nlohmann::json::parse(R"({"version":"0.5.0","notes":null,"url":"https://h/q","signature":"s"})"), "x");
  EXPECT_EQ(top.url, "https://h/q");
  EXPECT_FALSE(top.notes.has_value());
}

TEST(ReleaseManifest, RefusesIncompleteReleases) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The platform asked for is linux-x86_64, so an entry for Windows alone does not help. Notes may
  // be null or missing, but a number is an error.
  const Case cases[] = {
      {R"([1])", "the update response is not a JSON object"},
      {R"({"url":"u","signature":"s"})", "the release has no `version` version"},
      {R"({"version":"next","url":"u","signature":"s"})", "the release's version `next` is not a semantic version"},
      {R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})",
       "the platform `linux-x86_64` was not found in the release's `platforms`"},
      {R"({"version":"1.0.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the release has no `signature` for this platform"},
      {R"({"version":"1.0.0","signature":"s"})", "the release has no `url` for the package"},
      {R"({"version":"1.0.0","notes":5,"url":"u","signature":"s"})", "the release's `notes` is not a text"},
  };
  for (const auto& c : cases) {
    try {
      parse_release_manifest(nlohmann::json::parse(c.json), "linux-x86_64");
      // Reached only when the parser accepts the document. It records the failure and lets the
      // remaining cases run.
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const UpdateError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.json;
    }
  }
}

TEST(PackageFileName, KeepsOnlyAPlainNameFromTheUrl) {
  const auto version = v("0.5.0");
  struct Case {
    const char* url;
    const char* name;
  };
  // The query and fragment are cut off and the last path segment is taken. An empty segment, a
  // leading dot, a percent escape or a backslash gives the fallback built from the version,
  // orvalix-0.5.0.update, so the result cannot name another folder.
  const Case cases[] = {
      {"https://h/releases/orvalix-0.5.0.tar.gz?sig=1#x", "orvalix-0.5.0.tar.gz"},
      {"https://h/a/..", "orvalix-0.5.0.update"},
      {"https://h/a/%2e%2e%2fetc", "orvalix-0.5.0.update"},
      {"https://h/", "orvalix-0.5.0.update"},
      {"https://h", "orvalix-0.5.0.update"},
      {"https://h/.hidden", "orvalix-0.5.0.update"},
      {"https://h/a\\b", "orvalix-0.5.0.update"},
  };
  for (const auto& c : cases) EXPECT_EQ(package_file_name(c.url, version), c.name) << c.url;
}

TEST(Endpoint, FillsItsPlaceholders) {
  // `current_version` appears twice to show that each occurrence is replaced, in the path and in
  // the query.
  EXPECT_EQ(expand_endpoint("https://u/{{target}}/{{arch}}/{{current_version}}?v={{current_version}}", "0.4.21",
                            "linux-x86_64", "x86_64"),
            "https://u/linux-x86_64/x86_64/0.4.21?v=0.4.21");
}
