/*
 * Checks how embedded, brotli-compressed files are looked up, unpacked and served with a content
 * security policy. AssetTable builds a hashed table from a map of files, the fixture puts an
 * AssetStore over it, and serve() passes that store to serve_asset with a counting nonce source,
 * so bodies and policies can be compared as exact text. The table refers to strings and bytes held
 * by AssetTable, which therefore has to outlive the store. The AssetStoreTest cases build tables
 * of their own, and percent_decode is tested without any.
 */
#include "shell/asset_protocol.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "brotli_fixture.hpp"
#include "shell/csp.hpp"

namespace orvalix::shell {
namespace {

using test::brotli_stored;

// The lengths are given because the data contains NUL bytes; a string built from the bare second
// literal would be empty. It also shows that binary content survives serving.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\rIHDR-pixels", 16);

// The style placeholder stands before the script one, so the test can tell numbering by kind from
// numbering by position. The one in the class attribute shows that replacement goes by text, not
// by attribute.
const std::string kIndex =
    "<html><head><style nonce=\"__ORVALIX_STYLE_NONCE__\">body{}</style>"
    "<script nonce=\"__ORVALIX_SCRIPT_NONCE__\"></script></head>"
    "<body class=\"__ORVALIX_STYLE_NONCE__\"></body></html>";

// A small asset table built like the generated one: every key in a slot of
// its own, found by searching for a seed. Owns the bytes the table points to.
class AssetTable {
 public:
  // The table refers to the members, so each of them must be complete before it is assembled at
  // the end. The parameters die with the constructor, so what the table needs is moved or copied
  // into members first.
  AssetTable(std::map<std::string, std::vector<unsigned char>> files, std::size_t slot_count,
             std::vector<std::string> script_hashes, std::map<std::string, std::vector<std::string>> page_hashes)
      : files_(std::move(files)), script_hashes_(std::move(script_hashes)) {
    // FNV-1a's low bits mix poorly, so some table sizes admit no seed at all:
    // like the generator, grow the table when a size runs out of seeds.
    for (std::size_t size = slot_count;; ++size) {
      // place() takes the table size from slots_, so the new size has to be set before the search.
      slots_.assign(size, EmbeddedAsset{});
      if (find_seed()) break;
    }
    for (const auto& h : script_hashes_) script_hash_views_.push_back(h);
    for (auto& [page, hashes] : page_hashes) {
      auto& stored = page_hash_storage_.emplace_back(page, std::vector<std::string_view>{});
      // The strings are copied into a vector with a heap address of its own, so the views taken
      // next stay valid while the outer vector grows.
      page_hash_texts_.push_back(std::make_unique<std::vector<std::string>>(hashes));
      for (const auto& h : *page_hash_texts_.back()) stored.second.push_back(h);
    }
    // A separate loop, run once page_hash_storage_ has stopped growing: growth would move the
    // pairs, and with them the page names and view lists that the entries refer to.
    for (const auto& [page, views] : page_hash_storage_) page_hash_entries_.push_back({page, views});
    // Comes last, since a later change to the size of these vectors could leave the table pointing
    // at freed memory.
    table_ = {slots_, seed_, script_hash_views_, page_hash_entries_};
  }

  const EmbeddedAssetTable& table() const { return table_; }

  // Whether the key's slot holds some key (its own or another's).
  bool slot_taken(std::string_view key) const {
    // Uses the same hash, seed and modulus as place(), so it finds the very slot a lookup of the
    // key would land in.
    return !slots_[asset_key_hash(key, seed_) % slots_.size()].key.empty();
  }

 private:
  // On success slots_ still holds the layout place() made with this seed, so seed_ and slots_
  // agree. On failure seed_ is untouched and the constructor tries one more slot.
  bool find_seed() {
    for (std::uint64_t seed = 0; seed < 100000; ++seed) {
      if (place(seed)) {
        seed_ = seed;
        return true;
      }
    }
    return false;
  }

  // Stops at the first collision and leaves the slots half filled, which is why each attempt
  // starts by clearing them. An empty key marks a free slot, so a file with an empty key could not
  // be told from one.
  bool place(std::uint64_t seed) {
    std::fill(slots_.begin(), slots_.end(), EmbeddedAsset{});
    for (const auto& [key, bytes] : files_) {
      auto& slot = slots_[asset_key_hash(key, seed) % slots_.size()];
      if (!slot.key.empty()) return false;
      // Refers to the key and bytes inside files_; map nodes do not move, and files_ is not
      // changed afterwards.
      slot = {key, bytes};
    }
    return true;
  }

  std::map<std::string, std::vector<unsigned char>> files_;
  std::vector<EmbeddedAsset> slots_;
  std::uint64_t seed_ = 0;
  std::vector<std::string> script_hashes_;
  std::vector<std::string_view> script_hash_views_;
  std::vector<std::unique_ptr<std::vector<std::string>>> page_hash_texts_;
  std::vector<std::pair<std::string, std::vector<std::string_view>>> page_hash_storage_;
  std::vector<PageHashes> page_hash_entries_;
  EmbeddedAssetTable table_{};
};

// Names both script-src and style-src, the two directives that receive nonces or hashes in these
// tests.
constexpr std::string_view kPolicy = "default-src 'self'; script-src 'self'; style-src 'self'";

class AssetProtocolTest : public ::testing::Test {
 protected:
  // Fourteen files cannot fit the 13 slots asked for, so the table grows to at least 14.
  // "/index.html" has an entry without hashes of its own, "/splashscreen.html" has one, and the
  // other pages have no entry.
  AssetProtocolTest()
      : fixture_(
            {
                {"/index.html", brotli_stored(kIndex)},
                {"/splashscreen.html", brotli_stored("<p>splash</p>")},
                {"/about.html", brotli_stored("<p>about</p>")},
                {"/docs/index.html", brotli_stored("<p>docs</p>")},
                {"/assets/main-1a2b3c4d.js", brotli_stored("import './app-9f8e7d6c.js';")},
                {"/assets/main-1a2b3c4d.css", brotli_stored("body{margin:0}")},
                {"/assets/icon-00aa11bb.png", brotli_stored(kPng)},
                {"/assets/logo.bin", brotli_stored(kPng)},
                {"/assets/FoxitSymbol-1a2b3c4d.pfb", brotli_stored("%!PS-AdobeFont-1.0: Symbol")},
                {"/assets/LiberationSans-Regular-1a2b3c4d.ttf", brotli_stored(std::string_view("\0\1\0\0", 4))},
                {"/assets/my file.js", brotli_stored("spaced")},
                {"/manifest.json", brotli_stored("{}")},
                {"/lines.txt", test::kCompressedLines},
                {"/broken.js", {0x1b, 0xff, 0xff, 0xff}},
            },
            13, {"'sha256-AAA='", "'sha256-BBB='"}, {{"/index.html", {}}, {"/splashscreen.html", {"'sha256-SPL='"}}}),
        store_(fixture_.table()) {}

  // Hands out "1", "2", "3" and so on as nonces. The counter belongs to the fixture, which is new
  // for each test, but it runs on across several calls within one test.
  AssetResponse serve(std::string_view path, std::string_view policy = kPolicy) {
    return serve_asset(store_, path, policy, [this] { return std::to_string(++nonce_counter_); });
  }

  // Declared before store_, which is built from its table, and so destroyed after it.
  AssetTable fixture_;
  AssetStore store_;
  int nonce_counter_ = 0;
};

// served_key is the table key that answered, which differs from path when a fallback was used; it
// is empty for a 404.
struct ServeCase {
  std::string_view path;
  int status;
  std::string_view served_key;
  std::string_view content_type;
  bool has_csp;
};

// "/docs" shows the middle step: "/docs.html" does not exist, so "/docs/index.html" answers.
// "/settings" finds neither and gets the main page. Paths under "/assets/" and names with an
// ending, such as "/favicon.ico", get a 404 instead, so a script request is not answered with
// HTML.
TEST_F(AssetProtocolTest, ServesLookupsAndFallBacks) {
  const ServeCase cases[] = {
      {"/", 200, "/index.html", "text/html", true},
      {"", 200, "/index.html", "text/html", true},
      {"/index.html", 200, "/index.html", "text/html", true},
      {"/splashscreen.html", 200, "/splashscreen.html", "text/html", true},
      // Route-like paths: key + ".html", key + "/index.html", then the main page.
      {"/settings", 200, "/index.html", "text/html", true},
      {"/settings/", 200, "/index.html", "text/html", true},
      {"/thread/42", 200, "/index.html", "text/html", true},
      {"/about", 200, "/about.html", "text/html", true},
      {"/docs", 200, "/docs/index.html", "text/html", true},
      {"/docs/", 200, "/docs/index.html", "text/html", true},
      {"/assets/main-1a2b3c4d.js", 200, "/assets/main-1a2b3c4d.js", "text/javascript", false},
      {"/assets/main-1a2b3c4d.css", 200, "/assets/main-1a2b3c4d.css", "text/css", false},
      {"/assets/icon-00aa11bb.png", 200, "/assets/icon-00aa11bb.png", "image/png", false},
      {"/assets/FoxitSymbol-1a2b3c4d.pfb", 200, "/assets/FoxitSymbol-1a2b3c4d.pfb", "application/x-font-type1", false},
      {"/assets/LiberationSans-Regular-1a2b3c4d.ttf", 200, "/assets/LiberationSans-Regular-1a2b3c4d.ttf", "font/ttf", false},
      // The signature wins over an unknown ending.
      {"/assets/logo.bin", 200, "/assets/logo.bin", "image/png", false},
      {"/manifest.json", 200, "/manifest.json", "application/json", false},
      // Percent-encoded paths find the decoded key.
      {"/assets/main%2D1a2b3c4d.js", 200, "/assets/main-1a2b3c4d.js", "text/javascript", false},
      {"/assets/my%20file.js", 200, "/assets/my file.js", "text/javascript", false},
      {"/%61bout", 200, "/about.html", "text/html", true},
      // A missing file is not answered with a page.
      {"/assets/main-00000000.js", 404, "", "text/plain", false},
      {"/assets/nothing", 404, "", "text/plain", false},
      {"/favicon.ico", 404, "", "text/plain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path));
    const auto r = serve(c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.served_key, c.served_key);
    EXPECT_EQ(r.content_type, c.content_type);
    // Pages carry a policy; other files and the 404 answers do not.
    EXPECT_EQ(r.csp.has_value(), c.has_csp);
    if (c.status == 404) {
      EXPECT_EQ(r.body, "not found");
    }
  }
}

TEST_F(AssetProtocolTest, ServesBytesUnchanged) {
  EXPECT_EQ(serve("/assets/icon-00aa11bb.png").body, kPng);
  EXPECT_EQ(serve("/assets/main-1a2b3c4d.js").body, "import './app-9f8e7d6c.js';");
}

TEST_F(AssetProtocolTest, HtmlGetsNoncesAndExtendedPolicy) {
  const auto r = serve("/");
  // One script placeholder, then two style placeholders, numbered in that order.
  EXPECT_EQ(r.body,
            "<html><head><style nonce=\"2\">body{}</style><script nonce=\"1\"></script></head>"
            "<body class=\"3\"></body></html>");
  // The nonces match the numbers in the body above. The two style placeholders add two nonces to
  // style-src, the hashes go to script-src after its nonce, and default-src is left alone.
  EXPECT_EQ(*r.csp,
            "default-src 'self'; script-src 'self' 'nonce-1' 'sha256-AAA=' 'sha256-BBB='; "
            "style-src 'self' 'nonce-2' 'nonce-3'");
}

TEST_F(AssetProtocolTest, FallBackPageCarriesPolicyToo) {
  const auto direct = serve("/index.html");
  const auto fallback = serve("/settings");
  ASSERT_TRUE(fallback.csp.has_value());
  EXPECT_NE(fallback.csp->find("'sha256-AAA=' 'sha256-BBB='"), std::string::npos);
  EXPECT_EQ(fallback.body.find("__ORVALIX_"), std::string::npos);
  // The first load uses nonces 1 to 3 and the second 4 to 6. All have one digit, so equal sizes
  // show that the same page was served.
  EXPECT_EQ(direct.body.size(), fallback.body.size());
}

// Browsers ignore 'unsafe-inline' in a directive that also has a nonce, so adding one would block
// the inline styles the policy means to permit. script-src still gets its nonce.
TEST_F(AssetProtocolTest, StyleSourceWithUnsafeInlineGetsNoNonce) {
  const auto r = serve("/", "script-src 'self'; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(*r.csp, "script-src 'self' 'nonce-1' 'sha256-AAA=' 'sha256-BBB='; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(r.body.find("__ORVALIX_"), std::string::npos);  // placeholders still replaced
}

// Hashes for every page come first, then the page's own. The splash page has no placeholders, so
// its policy gains hashes but no nonces, and style-src stays as given.
TEST_F(AssetProtocolTest, PageHashesFollowGlobalHashes) {
  EXPECT_EQ(store_.csp_hashes("/splashscreen.html"),
            (std::vector<std::string>{"'sha256-AAA='", "'sha256-BBB='", "'sha256-SPL='"}));
  EXPECT_EQ(store_.csp_hashes("/index.html"), (std::vector<std::string>{"'sha256-AAA='", "'sha256-BBB='"}));
  EXPECT_EQ(*serve("/splashscreen.html").csp,
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB=' 'sha256-SPL='; style-src 'self'");
}

// Uses random_nonce instead of the counter: a repeated nonce would let markup from one load pass
// under the policy of another.
TEST_F(AssetProtocolTest, RealNoncesDifferPerLoad) {
  const auto a = serve_asset(store_, "/", kPolicy, random_nonce);
  const auto b = serve_asset(store_, "/", kPolicy, random_nonce);
  EXPECT_NE(*a.csp, *b.csp);
  EXPECT_NE(a.body, b.body);
}

TEST_F(AssetProtocolTest, GetNormalisesKeys) {
  // A missing leading slash is added, and backslashes count as slashes.
  EXPECT_EQ(store_.get("index.html"), store_.get("/index.html"));
  EXPECT_EQ(store_.get("\\assets\\main-1a2b3c4d.css"), "body{margin:0}");
  EXPECT_TRUE(store_.contains("about.html"));
  // An absent key whose slot holds another key is still absent.
  std::string absent;
  // Searches for an unused name whose slot is occupied. A lookup that trusted the slot without
  // comparing keys would return another file's content for it.
  for (int i = 0; absent.empty(); ++i) {
    const std::string key = "/nothing-" + std::to_string(i) + ".html";
    if (fixture_.slot_taken(key)) absent = key;
  }
  EXPECT_FALSE(store_.contains(absent));
  EXPECT_EQ(store_.get(absent), std::nullopt);
  EXPECT_EQ(serve(absent).status, 404);
}

TEST_F(AssetProtocolTest, DecompressesRealBrotliOfUnknownSize) {
  const auto lines = store_.get("/lines.txt");
  ASSERT_TRUE(lines.has_value());
  // The compressed fixture and this plain text describe the same content and have to be changed
  // together.
  EXPECT_EQ(*lines, test::compressed_lines_plain());
}

// get() gives nullopt for a damaged file just as for a missing one, but serving tells them apart:
// 500 here, 404 for an absent key.
TEST_F(AssetProtocolTest, DamagedAssetIsAnErrorNotAPage) {
  EXPECT_EQ(store_.get("/broken.js"), std::nullopt);
  const auto r = serve("/broken.js");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.content_type, "text/plain");
}

// A stream must end exactly where its bytes do: two bytes too few or one too many make the file
// unreadable, even if its text could be recovered. An empty file is valid and reads as "", not as
// nullopt.
TEST(AssetStoreTest, RejectsCutShortAndTrailingBytes) {
  auto whole = brotli_stored("some text");
  auto cut = whole;
  cut.pop_back();
  cut.pop_back();
  auto trailing = whole;
  trailing.push_back(0x00);
  AssetTable fixture({{"/whole", whole}, {"/cut", cut}, {"/trailing", trailing}, {"/empty", brotli_stored("")}}, 8,
                     {}, {});
  AssetStore store(fixture.table());
  EXPECT_EQ(store.get("/whole"), "some text");
  EXPECT_EQ(store.get("/empty"), "");
  EXPECT_EQ(store.get("/cut"), std::nullopt);
  EXPECT_EQ(store.get("/trailing"), std::nullopt);
}

// With no slots, taking a hash modulo the slot count would divide by zero, so the store must
// answer before that. Even "/" is a 404, because the main page it falls back to is absent as well.
TEST(AssetStoreTest, EmptyTableAnswersNotFound) {
  const EmbeddedAssetTable empty{};
  AssetStore store(empty);
  EXPECT_FALSE(store.contains("/index.html"));
  const auto r = serve_asset(store, "/", "default-src 'self'", [] { return std::string("1"); });
  EXPECT_EQ(r.status, 404);
}

// Decoding is a single pass. In "%%41" the first "%" has no two hex digits after it and stays,
// then "%41" becomes "A", giving "%A". A "+" is kept, since it means a space only in form data,
// not in a path.
TEST(PercentDecodeTest, DecodesValidEscapesAndKeepsTheRest) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"plain", "plain"},
      {"a%20b", "a b"},
      {"%41%62", "Ab"},
      {"%2f%2F", "//"},
      {"%C3%A9", "\xC3\xA9"},
      {"%zz", "%zz"},
      {"%4", "%4"},
      {"end%", "end%"},
      {"%%41", "%A"},
      {"%4g%41", "%4gA"},
      {"a+b", "a+b"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(percent_decode(in), out) << in;
}

}  // namespace
}  // namespace orvalix::shell
