#include "shell/facilities/sqlite_connection.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>

#include "shell/sql_parameters.hpp"

namespace orvalix::shell::sql {

namespace {

constexpr int kBusyTimeoutMs = 5000;
// Integral values up to this magnitude are exact in a page's numbers.
constexpr double kExactIntegerLimit = 9007199254740992.0;  // 2^53

[[noreturn]] void fail(sqlite3* db) { throw Error(sqlite3_errmsg(db)); }

struct StatementCloser {
  void operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

// The database file is made by us so that it starts as 0600; SQLite gives its
// journal and WAL files the mode of the database file.
void create_private_file(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Error("unable to open database file " + file.string() + ": " + std::strerror(errno));
  ::close(fd);
}

// True when the text holds nothing but blanks, comments and semicolons.
bool is_blank_sql(sqlite3* db, const char* text, const char* end) {
  while (text < end) {
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, text, static_cast<int>(end - text), &raw, &tail) != SQLITE_OK) return false;
    Statement next(raw);
    if (next) return false;
    if (tail == nullptr || tail <= text) break;
    text = tail;
  }
  return true;
}

// A prepared statement, and whether its parameters are all "?k" (the text's
// "$k" turned into that form), so that value k binds to index k unasked.
struct Prepared {
  Statement stmt;
  bool positional = false;
};

Statement prepare_text(sqlite3* db, std::string_view query) {
  if (query.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) throw Error("query too long");
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const char* end = query.data() + query.size();
  if (sqlite3_prepare_v2(db, query.data(), static_cast<int>(query.size()), &raw, &tail) != SQLITE_OK) fail(db);
  Statement stmt(raw);
  if (!stmt) throw Error("no SQL statement in the query");
  if (tail != nullptr && !is_blank_sql(db, tail, end)) {
    throw Error("only one statement per call: the query continues after its first statement");
  }
  return stmt;
}

Prepared prepare(sqlite3* db, std::string_view query) {
  const auto limit = static_cast<std::size_t>(sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1));
  if (auto positional = positional_parameters(query, limit)) return {prepare_text(db, *positional), true};
  return {prepare_text(db, query), false};
}

// "$3" or "?3" → 3; "?" (no number) → its own position; other names refused.
std::size_t value_number(const char* name, int position) {
  if (name == nullptr) return static_cast<std::size_t>(position);
  std::string_view n(name);
  if (n.size() >= 2 && (n[0] == '$' || n[0] == '?')) {
    std::size_t k = 0;
    for (char c : n.substr(1)) {
      if (c < '0' || c > '9' || k > 1000000) {
        k = 0;
        break;
      }
      k = k * 10 + static_cast<std::size_t>(c - '0');
    }
    if (k > 0) return k;
  }
  throw Error("unsupported parameter name " + std::string(n) + ": parameters are $1, $2, …");
}

// The token of a value {"held": "<token>"}, or null for any other value.
const std::string* held_token(const Json& v) {
  if (!v.is_object() || v.size() != 1) return nullptr;
  const auto it = v.find("held");
  if (it == v.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

// What the statement's held values answered for their tokens: kept until it
// has run, since SQLite binds them without a copy (a deque, so that adding
// one moves none of the others, short strings included).
using TakenValues = std::deque<std::string>;

void bind_one(sqlite3* db, sqlite3_stmt* stmt, int index, const Json& v, const TakeHeld& take_held,
              TakenValues& taken) {
  int rc = SQLITE_OK;
  if (take_held) {
    if (const std::string* token = held_token(v)) {
      const std::string& s = taken.emplace_back(take_held(*token));
      if (sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK) fail(db);
      return;
    }
  }
  switch (v.type()) {
    case Json::value_t::null:
      rc = sqlite3_bind_null(stmt, index);
      break;
    case Json::value_t::boolean:
      rc = sqlite3_bind_int64(stmt, index, v.get<bool>() ? 1 : 0);
      break;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
      // A page's numbers are doubles: past 2^53 they are not exact integers
      // on the page side either, and are bound as such.
      if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(kExactIntegerLimit)) {
        rc = sqlite3_bind_double(stmt, index, static_cast<double>(v.get<std::uint64_t>()));
      } else if (const auto i = v.get<std::int64_t>(); std::abs(static_cast<double>(i)) > kExactIntegerLimit) {
        rc = sqlite3_bind_double(stmt, index, static_cast<double>(i));
      } else {
        rc = sqlite3_bind_int64(stmt, index, i);
      }
      break;
    }
    case Json::value_t::number_float: {
      const double d = v.get<double>();
      if (std::isfinite(d) && std::trunc(d) == d && std::abs(d) <= kExactIntegerLimit) {
        rc = sqlite3_bind_int64(stmt, index, static_cast<std::int64_t>(d));
      } else {
        rc = sqlite3_bind_double(stmt, index, d);
      }
      break;
    }
    case Json::value_t::string: {
      const auto& s = v.get_ref<const std::string&>();
      rc = sqlite3_bind_text64(stmt, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    default: {
      const std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
      rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
  }
  if (rc != SQLITE_OK) fail(db);
}

std::string no_value_text(std::string_view name, std::size_t given) {
  return "no value for parameter " + std::string(name) + ": " + std::to_string(given) +
         (given == 1 ? " value" : " values") + " given";
}

void bind_values(sqlite3* db, const Prepared& prepared, const Json& values, const TakeHeld& take_held,
                 TakenValues& taken) {
  if (!values.is_null() && !values.is_array()) throw Error("values must be an array");
  sqlite3_stmt* stmt = prepared.stmt.get();
  const std::size_t given = values.is_array() ? values.size() : 0;
  const int count = sqlite3_bind_parameter_count(stmt);
  if (prepared.positional) {
    // The count is the highest number the text uses, so it names a parameter
    // the text has; numbers it skips are bound too, which SQLite ignores.
    if (static_cast<std::size_t>(count) > given) throw Error(no_value_text("$" + std::to_string(count), given));
    for (int i = 1; i <= count; ++i) bind_one(db, stmt, i, values[static_cast<std::size_t>(i) - 1], take_held, taken);
    return;
  }
  for (int i = 1; i <= count; ++i) {
    const char* name = sqlite3_bind_parameter_name(stmt, i);
    const std::size_t k = value_number(name, i);
    if (k > given) {
      throw Error(no_value_text(name ? name : "?", given));
    }
    bind_one(db, stmt, i, values[k - 1], take_held, taken);
  }
}

Json column_value(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return sqlite3_column_int64(stmt, i);
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      return std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt, i)));
    }
    case SQLITE_BLOB: {
      const auto* p = static_cast<const unsigned char*>(sqlite3_column_blob(stmt, i));
      const int n = sqlite3_column_bytes(stmt, i);
      Json bytes = Json::array();
      for (int b = 0; b < n; ++b) bytes.push_back(p[b]);
      return bytes;
    }
    default: return nullptr;
  }
}

// Steps to the end; calls on_row for each row.
template <class OnRow>
void run(sqlite3* db, sqlite3_stmt* stmt, OnRow on_row) {
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) return;
    if (rc != SQLITE_ROW) fail(db);
    on_row();
  }
}

}  // namespace

void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection Connection::open(const std::filesystem::path& file) {
  create_private_file(file);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                                 nullptr);
  Connection c(raw);
  if (rc != SQLITE_OK) {
    if (raw == nullptr) throw Error(sqlite3_errstr(rc));
    fail(raw);
  }
  sqlite3* db = c.db_.get();
  sqlite3_extended_result_codes(db, 1);
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) != SQLITE_OK) fail(db);
  if (sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) != SQLITE_OK) fail(db);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  if (sqlite3_busy_timeout(db, kBusyTimeoutMs) != SQLITE_OK) fail(db);
  if (sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr) != SQLITE_OK) fail(db);
  return c;
}

Connection::~Connection() = default;

ExecuteResult Connection::execute(std::string_view query, const Json& values, const TakeHeld& take_held) {
  sqlite3* db = db_.get();
  // Declared before the statement, so it outlives it.
  TakenValues taken;
  const Prepared prepared = prepare(db, query);
  sqlite3_stmt* stmt = prepared.stmt.get();
  bind_values(db, prepared, values, take_held, taken);
  const auto before = sqlite3_total_changes64(db);
  run(db, stmt, [] {});
  // sqlite3_changes64 keeps the count of the last writing statement; a
  // statement that wrote nothing must not report it again.
  ExecuteResult result;
  result.rows_affected = sqlite3_total_changes64(db) != before ? sqlite3_changes64(db) : 0;
  result.last_insert_id = sqlite3_last_insert_rowid(db);
  return result;
}

SelectResult Connection::select(std::string_view query, const Json& values, const TakeHeld& take_held) {
  sqlite3* db = db_.get();
  TakenValues taken;
  const Prepared prepared = prepare(db, query);
  sqlite3_stmt* stmt = prepared.stmt.get();
  bind_values(db, prepared, values, take_held, taken);
  SelectResult result;
  const int n = sqlite3_column_count(stmt);
  for (int i = 0; i < n; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    result.columns.emplace_back(name ? name : "");
  }
  run(db, stmt, [&] {
    Json row = Json::array();
    for (int i = 0; i < n; ++i) row.push_back(column_value(stmt, i));
    result.rows.push_back(std::move(row));
  });
  return result;
}

}  // namespace orvalix::shell::sql
