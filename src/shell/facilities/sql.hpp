#pragma once
// The SQL bridge: "sql:load", "sql:execute", "sql:select", "sql:close",
// "sql:release_held".
//
// A handle is its connection string ("sqlite:tamsel.db", a file name in the
// data folder). Each page gets its own connection per handle, with its own
// worker thread: the page's statements run on it one at a time in the order
// sent, so a transaction begun through a handle keeps that connection until
// COMMIT or ROLLBACK and never takes in another page's statements.
//
// A value {"held": token} binds what a native command held for the page under
// that token (see shell/held_values.hpp) and releases it; a token the page
// does not hold fails the statement. "sql:release_held" {tokens} releases the
// page's held values it will not store; the rest go when the page does.
//
// "sql:select" answers {columns: [names in statement order], rows: [[values]]};
// the page binding turns that into row objects keyed in column order (the
// bridge's JSON objects keep no key order).
#include <filesystem>
#include <string_view>

#include "shell/facilities/environment.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

// "sqlite:tamsel.db" → <data folder>/tamsel.db; throws std::runtime_error
// for anything but a plain file name after "sqlite:".
std::filesystem::path sql_database_file(const std::filesystem::path& data_folder, std::string_view conn);

// Creates the data folder and the database file with the connection's
// settings, so that the first page finds it ready. Throws on failure.
void preload_sql(const FacilityEnvironment& env, std::string_view conn);

// Preloads what facility_settings["sql"]["preload"] lists (a failure is
// logged: the page's own load then reports it).
void register_sql_facility(FacilityRegistry& registry, const FacilityEnvironment& env);

}  // namespace orvalix::shell
