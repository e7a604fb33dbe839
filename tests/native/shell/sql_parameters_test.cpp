/*
 * Covers SQL parameters from rewriting the text to running the statement. The first test checks
 * the pure rewriting of "$1" style parameters into SQLite's "?" forms; the fixture tests then bind
 * values through a real connection on a database file. Queries that the rewriting declines are run
 * as well, so results and refusal texts have to agree whichever way a query takes.
 */
#include "shell/sql_parameters.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>

#include "shell/facilities/sqlite_connection.hpp"

namespace orvalix::shell::sql {
namespace {

// Highest parameter number the rewriting accepts: "$32766" is turned, while "$32767" makes it
// decline the whole query.
constexpr std::size_t kMax = 32766;

// Bare "?" takes the next number by itself, so it fits only if the numbers run 1, 2, 3 from the
// start. "$9,$10,$11" is in order but begins at 9 and keeps its numbers. The padding keeps the
// text's length: "$10" becomes "?" and two spaces. One parameter of another kind anywhere declines
// the whole query, while "a$1" is part of a name and stays.
TEST(SqlParametersTest, NumberedParametersOutsideQuotesAndComments) {
  struct Case {
    std::string_view query;
    std::optional<std::string> positional;
  };
  const Case cases[] = {
      // Numbered 1, 2, 3, ... in the text's order: bare "?", padded to the same length.
      {"SELECT $1, $2", "SELECT ? , ? "},
      {"INSERT INTO t VALUES ($1,$2),($3,$4)", "INSERT INTO t VALUES (? ,? ),(? ,? )"},
      {"INSERT INTO t VALUES ($9,$10,$11)", "INSERT INTO t VALUES (?9,?10,?11)"},
      {"SELECT $1 FROM t WHERE a IN ($2, $3, $4, $5, $6, $7, $8, $9, $10, $11)",
       "SELECT ?  FROM t WHERE a IN (? , ? , ? , ? , ? , ? , ? , ? , ?  , ?  )"},
      {"SELECT '$1', $1, \"$2\", `$3`, [$4] -- $5\n, $2 /* $6 */", "SELECT '$1', ? , \"$2\", `$3`, [$4] -- $5\n, ?  /* $6 */"},
      {"SELECT 'it''s $1', $1", "SELECT 'it''s $1', ? "},
      {"SELECT a$1, $1 FROM t", "SELECT a$1, ?  FROM t"},
      // Out of order, repeated or skipped: "?k".
      {"SELECT $2 + $1 + $2", "SELECT ?2 + ?1 + ?2"},
      {"SELECT $1, $1", "SELECT ?1, ?1"},
      {"SELECT $1, $3", "SELECT ?1, ?3"},
      {"SELECT $32766", "SELECT ?32766"},
      // Nothing to turn, or a kind the general way answers for.
      {"SELECT 1", std::nullopt},
      {"SELECT '$1'", std::nullopt},
      {"SELECT $1, ?", std::nullopt},
      {"SELECT $1, ?2", std::nullopt},
      {"SELECT :name, $1", std::nullopt},
      {"SELECT @a, $1", std::nullopt},
      {"SELECT $name", std::nullopt},
      {"SELECT $1a", std::nullopt},
      {"SELECT $1(x)", std::nullopt},
      {"SELECT $1::x", std::nullopt},
      {"SELECT $0", std::nullopt},
      {"SELECT $01", std::nullopt},
      {"SELECT $32767", std::nullopt},
      {"SELECT $99999999999999999999999", std::nullopt},
      {"SELECT $", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(positional_parameters(c.query, kMax), c.positional) << c.query;
  }
}

// Both ways of binding give the same rows and the same refusals.
class SqlBindingTest : public ::testing::Test {
 protected:
  // Both tests run in the same process and so share this file name; removing the file before and
  // after keeps a table of one from showing up in the other.
  void SetUp() override {
    file_ = std::filesystem::temp_directory_path() / ("orvalix-sql-binding-" + std::to_string(::getpid()) + ".db");
    std::filesystem::remove(file_);
  }
  void TearDown() override { std::filesystem::remove(file_); }
  std::filesystem::path file_;
};

TEST_F(SqlBindingTest, ValuesGoToTheirNumbersAndMissingOnesAreNamed) {
  auto db = Connection::open(file_);
  struct Case {
    std::string_view query;
    Json values;
    Json row;
  };
  // In the third row the quoted "$2" stays text and the bare "?" after $1 takes number 2. The last
  // two rows show that surplus values are no error, whether they come before or after the number
  // used.
  const Case cases[] = {
      {"SELECT $2, $1, $2", Json::array({"a", "b"}), Json::array({"b", "a", "b"})},
      {"SELECT $1, $2, $3", Json::array({"a", "b", "c"}), Json::array({"a", "b", "c"})},
      {"SELECT $1, '$2', ?", Json::array({1, 2}), Json::array({1, "$2", 2})},
      {"SELECT $3", Json::array({1, 2, 3}), Json::array({3})},
      {"SELECT $1", Json::array({1, 2, 3}), Json::array({1})},
  };
  for (const auto& c : cases) {
    const auto result = db.select(c.query, c.values);
    ASSERT_EQ(result.rows.size(), 1u) << c.query;
    EXPECT_EQ(result.rows[0], c.row) << c.query;
  }
  // The count in the message is of values given, not of parameters: "$1, $5" with two values names
  // $5. The last two rows expect SQLite's own text.
  const struct {
    std::string_view query;
    Json values;
    std::string message;
  } refusals[] = {
      {"SELECT $1, $2", Json::array({1}), "no value for parameter $2: 1 value given"},
      {"SELECT $3", Json::array({1}), "no value for parameter $3: 1 value given"},
      {"SELECT $1, $5", Json::array({1, 2}), "no value for parameter $5: 2 values given"},
      {"SELECT $1, ?", Json::array({1}), "no value for parameter ?: 1 value given"},
      {"SELECT $1 FROM", Json::array({1}), "incomplete input"},
      {"SELECT $1 FROM nowhere", Json::array({1}), "no such table: nowhere"},
  };
  for (const auto& r : refusals) {
    try {
      db.select(r.query, r.values);
      // Reached only if select() returned; an exception other than Error is not caught here and
      // fails the test too.
      ADD_FAILURE() << r.query << " was not refused";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), r.message) << r.query;
    }
  }
}

TEST_F(SqlBindingTest, ManyRowsOfManyValuesInOneStatement) {
  auto db = Connection::open(file_);
  db.execute("CREATE TABLE t (a, b, c)", nullptr);
  std::string query = "INSERT INTO t VALUES ";
  Json values = Json::array();
  for (int row = 0; row < 1000; ++row) {
    // Row 0 takes $1 to $3 and row 999 takes $2998 to $3000, so the 3000 numbers run in order
    // through the whole statement.
    query += row == 0 ? "" : ",";
    query += "($" + std::to_string(3 * row + 1) + ",$" + std::to_string(3 * row + 2) + ",$" +
             std::to_string(3 * row + 3) + ")";
    values.push_back(row);
    values.push_back("r" + std::to_string(row));
    values.push_back(nullptr);
  }
  EXPECT_EQ(db.execute(query, values).rows_affected, 1000);
  // The WHERE clause pairs each b with its own a, so values bound one place off would lower the
  // count. The sum of 0 to 999 is 999 * 1000 / 2 = 499500, "r999" is the greatest text, and
  // COUNT(c) is 0 because it skips nulls.
  const auto sums = db.select("SELECT COUNT(*), SUM(a), MAX(b), COUNT(c) FROM t WHERE b = 'r' || a", nullptr);
  EXPECT_EQ(sums.rows[0], Json::array({1000, 499500, "r999", 0}));
}

}  // namespace
}  // namespace orvalix::shell::sql
