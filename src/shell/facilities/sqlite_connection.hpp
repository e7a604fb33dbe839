#pragma once
// One SQLite connection as the SQL bridge uses it: opened hardened, running
// one statement per call with values bound by parameter number. Not
// thread-safe: the bridge gives each connection its own worker thread.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

struct sqlite3;

namespace orvalix::shell::sql {

using Json = nlohmann::json;

// The text is what the page sees: SQLite's own message, or one of ours for
// what the bridge refuses before SQLite runs anything.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ExecuteResult {
  std::int64_t rows_affected = 0;
  std::int64_t last_insert_id = 0;
};

// Column names in statement order; each row holds one value per column.
struct SelectResult {
  std::vector<std::string> columns;
  std::vector<Json> rows;  // each a JSON array
};

// The text a held value's token stands for, taken out of the hold.
using TakeHeld = std::function<std::string(std::string_view token)>;

class Connection {
 public:
  // Opens (creating a missing file with mode 0600), then: foreign keys on,
  // 5 s busy timeout, no attached databases, defensive mode, no extension
  // loading. Throws Error.
  static Connection open(const std::filesystem::path& file);

  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection();

  // `values` is a JSON array (or null for none); "$k" and "?k" take
  // values[k-1], a bare "?" takes the value at its own position. With
  // `take_held`, a value {"held": token} binds the text it answers for the
  // token (its failure fails the statement); without it, or for any other
  // object or array, the value binds as its JSON text.
  ExecuteResult execute(std::string_view query, const Json& values, const TakeHeld& take_held = {});
  SelectResult select(std::string_view query, const Json& values, const TakeHeld& take_held = {});

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit Connection(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace orvalix::shell::sql
