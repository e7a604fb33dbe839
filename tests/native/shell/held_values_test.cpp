/*
 * Follows texts through HeldValues, which keeps them in memory under tokens until the page that
 * stored them takes or releases them. The first tests check ownership, release and the byte bound
 * through held_count and held_bytes. The later ones bind tokens as SQLite parameters: a statement
 * gets a take function, calls it for a parameter of the form {"held": token} and stores the text
 * it returns, which uses the token up.
 */
#include "shell/held_values.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "shell/facilities/sqlite_connection.hpp"

namespace orvalix::shell {
namespace {

// A caller is a window label plus a page id. The second context is the same window after its page
// changed, the third another window with an equal page id, so an owner check that compared just
// one of the two would let a stranger in.
const CallContext kPage{"main", 1};
const CallContext kReloaded{"main", 2};
const CallContext kOtherWindow{"thread-1", 1};

TEST(HeldValuesTest, AValueIsTakenOnceByItsOwnPageOnly) {
  HeldValues held;
  const auto tokens = held.hold(kPage, {"first body", "second body"});
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_NE(tokens[0], tokens[1]);
  // 10 bytes for the first text and 11 for the second.
  EXPECT_EQ(held.held_bytes(), 21u);

  // A refused take must leave the value where it is, since its owner still takes it below.
  for (const auto& stranger : {kReloaded, kOtherWindow}) {
    EXPECT_THROW(held.take(stranger, tokens[0]), std::runtime_error) << stranger.label << stranger.page_id;
  }
  EXPECT_EQ(held.take(kPage, tokens[0]), "first body");
  try {
    held.take(kPage, tokens[0]);
    ADD_FAILURE() << "taken twice";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "held value " + tokens[0] + " is not held: released or already stored");
  }
  EXPECT_EQ(held.held_count(), 1u);
  EXPECT_EQ(held.held_bytes(), 11u);
}

TEST(HeldValuesTest, ReleasesFreeOnlyTheCallersValues) {
  HeldValues held;
  const auto mine = held.hold(kPage, {"a", "bb", "ccc"});
  const auto theirs = held.hold(kOtherWindow, {"dddd"});
  // A token already taken, another page's, or unknown is passed over.
  held.take(kPage, mine[0]);
  // Of the four tokens only mine[1] is released, leaving "ccc" and "dddd". The bad tokens raise no
  // error, unlike in take.
  held.release(kPage, std::vector<std::string>{mine[0], mine[1], theirs[0], "held-999"});
  EXPECT_EQ(held.held_count(), 2u);
  EXPECT_EQ(held.take(kOtherWindow, theirs[0]), "dddd");

  held.hold(kOtherWindow, {"eeeee"});
  // Drops "ccc", the last value of this page, and leaves the 5 bytes just held by the other
  // window.
  held.release_page(kPage);
  EXPECT_EQ(held.held_count(), 1u);
  EXPECT_EQ(held.held_bytes(), 5u);
  EXPECT_THROW(held.take(kPage, mine[2]), std::runtime_error);
}

TEST(HeldValuesTest, HoldingPastTheBoundFailsAndHoldsNothing) {
  HeldValues held(3u << 20);
  const auto first = held.hold(kPage, {std::string(2u << 20, 'x')});
  try {
    // With 2 MiB held, the first text alone would still fit at 2.5 MiB, but both reach 3.25 MiB.
    // The call must therefore keep neither, or the caller would have values without tokens to free
    // them by.
    held.hold(kPage, {std::string(512u << 10, 'y'), std::string(768u << 10, 'z')});
    ADD_FAILURE() << "held past the bound";
  } catch (const HeldValuesFull& e) {
    EXPECT_EQ(std::string(e.what()), "fetched mail waiting to be stored would pass 3 MiB (2 MiB held)");
  }
  EXPECT_EQ(held.held_count(), 1u);
  EXPECT_EQ(held.held_bytes(), 2u << 20);
  // What is taken makes room again.
  held.take(kPage, first[0]);
  // Exactly 3 MiB is allowed; the single byte on the next line is one too many.
  EXPECT_EQ(held.hold(kPage, {std::string(3u << 20, 'w')}).size(), 1u);
  EXPECT_THROW(held.hold(kPage, {"1"}), HeldValuesFull);
}

// Gives each test a database file of its own. The process id in the name keeps test processes
// running at once apart, and the removal in SetUp clears what a crashed run with the same id left
// behind.
class HeldBindingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() / ("orvalix-held-binding-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(file_);
  }
  void TearDown() override { std::filesystem::remove(file_); }
  std::filesystem::path file_;
};

using sql::Json;

TEST_F(HeldBindingTest, AStatementBindsHeldTextsAsTheyWereAndUsesThemUp) {
  auto db = sql::Connection::open(file_);
  db.execute("CREATE TABLE t (k INTEGER, a TEXT, b TEXT)", nullptr);
  HeldValues held;
  const std::string long_text = std::string(100'000, 'l') + "\xc3\xa9";
  // Many short texts: each is kept where SQLite reads it while the others
  // are taken.
  std::vector<std::string> values{std::string("nul\0inside", 10), "Gr\xc3\xbc\xc3\x9f" "e \xf0\x9f\x93\xa7", long_text};
  for (int i = 0; i < 40; ++i) values.push_back("s" + std::to_string(i));
  const auto tokens = held.hold(kPage, values);
  // Ties the statement to one page: tokens are looked up as kPage, whatever the SQL says.
  const sql::TakeHeld take = [&](std::string_view token) { return held.take(kPage, token); };
  auto ref = [&](std::size_t i) { return Json{{"held", tokens[i]}}; };

  // Positional ("?" after the bridge's rewrite) and named ("$k" out of order).
  Json rows = Json::array();
  // Each row supplies three parameters: the key, a reference to a held text and a plain string, so
  // both kinds are mixed in one statement.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    rows.push_back(static_cast<int>(i));
    rows.push_back(ref(i));
    rows.push_back("inline");
  }
  std::string insert = "INSERT INTO t VALUES ";
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Row i uses $3i+1 to $3i+3, so the second row reads ($4,$5,$6).
    insert += (i == 0 ? "(" : ",(") + ("$" + std::to_string(3 * i + 1)) + ",$" + std::to_string(3 * i + 2) + ",$" +
              std::to_string(3 * i + 3) + ")";
  }
  EXPECT_EQ(db.execute(insert, rows, take).rows_affected, static_cast<std::int64_t>(tokens.size()));
  EXPECT_EQ(held.held_count(), 0u);

  const auto stored = db.select("SELECT a, b FROM t ORDER BY k", nullptr);
  ASSERT_EQ(stored.rows.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(stored.rows[i][0].get<std::string>(), values[i]) << i;
    EXPECT_EQ(stored.rows[i][1], "inline") << i;
  }

  const auto again = held.hold(kPage, {"late"});
  // $1 is "!" and $2 the held text, so "late!" shows that binding goes by number and not by order
  // of appearance.
  EXPECT_EQ(db.select("SELECT $2 || $1", Json::array({"!", Json{{"held", again[0]}}}), take).rows[0][0], "late!");
}

TEST_F(HeldBindingTest, ATokenNotHeldFailsTheStatementAndOtherObjectsStayJson) {
  auto db = sql::Connection::open(file_);
  db.execute("CREATE TABLE t (a TEXT)", nullptr);
  HeldValues held;
  const sql::TakeHeld take = [&](std::string_view token) { return held.take(kPage, token); };
  try {
    // The store is empty, so take throws while parameters are being bound, and the exception
    // reaches the caller before a row is written.
    db.execute("INSERT INTO t VALUES ($1)", Json::array({Json{{"held", "held-7"}}}), take);
    ADD_FAILURE() << "bound a value never held";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "held value held-7 is not held: released or already stored");
  }
  EXPECT_TRUE(db.select("SELECT a FROM t", nullptr).rows.empty());

  // A number as the token, a second member beside it, and a proper reference. The last one stays
  // JSON as well, because the select below is given no take function.
  const Json objects = Json::array({Json{{"held", 7}}, Json{{"held", "x"}, {"also", 1}}, Json{{"held", "held-1"}}});
  const auto plain = db.select("SELECT $1, $2, $3", objects);
  // Objects are bound as their JSON text. nlohmann sorts members by name, so "also" comes before
  // "held".
  EXPECT_EQ(plain.rows[0], Json::array({R"({"held":7})", R"({"also":1,"held":"x"})", R"({"held":"held-1"})"}));
}

}  // namespace
}  // namespace orvalix::shell
