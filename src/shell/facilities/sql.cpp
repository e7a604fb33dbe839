/*
 * Runs the pages' SQL statements against SQLite files in the data folder. The load, select and
 * execute commands turn the handle into a file path, find or create the Slot for that page and
 * handle under the bridge's mutex, and post a job to the slot's own thread, which opens the
 * connection on first use and sends the reply. A closed slot moves from slots_ to retiring_ and
 * stays there until its worker has ended. A malformed handle throws on the calling thread, while
 * an exception inside a job becomes a failure reply.
 */
#include "shell/facilities/sql.hpp"

#include <sys/stat.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "shell/facilities/facility_args.hpp"
#include "shell/facilities/serial_queue.hpp"
#include "shell/facilities/sqlite_connection.hpp"
#include "base/log.hpp"
#include "shell/fs_scope.hpp"
#include "shell/held_values.hpp"
#include "shell/private_files.hpp"

namespace orvalix::shell {

namespace {

constexpr std::string_view kLogTarget = "orvalix::sql::query";
constexpr std::string_view kScheme = "sqlite:";

// A database in the data folder with a second (hard) link is the same file
// somewhere else, which every write would change in place.
void refuse_linked(const std::filesystem::path& file) {
  // An ordinary file has a link count of 1. A file that does not exist yet passes, as lstat then
  // fails.
  struct stat st {};
  if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1) throw ForbiddenPath(file.string());
}

void log_failure(std::string_view query, std::string_view error) {
  // The statement text only: bound values may be secrets.
  if (!log::enabled(kLogTarget, log::Level::Warn)) return;
  std::string line = "statement failed: ";
  line += error;
  line += "; statement: ";
  line += query;
  log::write(kLogTarget, log::Level::Warn, line);
}

// Taken by value so that the columns and rows can be moved into the answer.
Json rows_answer(sql::SelectResult result) {
  Json rows = Json::array();
  for (auto& row : result.rows) rows.push_back(std::move(row));
  return Json{{"columns", std::move(result.columns)}, {"rows", std::move(rows)}};
}

// One page's connection on one handle. The queue is the last member, so it
// drains and joins before the connection closes.
struct Slot {
  explicit Slot(std::filesystem::path f) : file(std::move(f)) {}
  std::filesystem::path file;
  std::optional<sql::Connection> connection;  // touched on the worker only
  // Set by page_closed while the worker may be reading it, with no lock in common, hence atomic.
  std::atomic<bool> page_gone{false};
  SerialQueue queue;

  // Call this on the slot's worker only. A failed open leaves the connection empty, so the next
  // job tries again, link check included.
  sql::Connection& open() {
    if (!connection) {
      refuse_linked(file);
      connection = sql::Connection::open(file);
    }
    return *connection;
  }
};

// Two pages that use the same handle get different keys, and so separate connections and queues.
// The defaulted comparison supplies the order std::map needs.
struct SlotKey {
  std::uint64_t page;
  std::string label;
  std::string handle;
  auto operator<=>(const SlotKey&) const = default;
};

class SqlBridge {
 public:
  SqlBridge(std::filesystem::path data_folder, std::set<std::string, std::less<>> preloaded, HeldValues* held)
      : data_folder_(std::move(data_folder)), preloaded_(std::move(preloaded)), held_(held) {}

  void load(const CallContext& ctx, const std::string& handle, Reply reply) {
    const auto file = sql_database_file(data_folder_, handle);
    auto slot = slot_for(ctx, handle, file, true);
    // The handle is sent back only after the file has been opened on the worker, so a failed open
    // reaches the page as a failed load. A repeated load finds the connection open and just
    // answers.
    post(slot.get(), std::move(reply), [handle](Slot& s) -> Json {
      s.open();
      return handle;
    });
  }

  void execute(const CallContext& ctx, const std::string& handle, std::string query, Json values, Reply reply,
               bool rows) {
    const auto file = sql_database_file(data_folder_, handle);
    // A preloaded handle gets its slot on the first statement; any other handle needs a load from
    // the same page first.
    auto slot = slot_for(ctx, handle, file, preloaded_.contains(handle));
    if (slot == nullptr) throw std::runtime_error("database " + handle + " not loaded");
    // A held value is taken on the database's thread when its statement
    // runs, so its bytes go from the hold to SQLite and nowhere else.
    sql::TakeHeld take_held;
    if (held_ != nullptr) {
      // The context is copied because the job runs after this call has returned.
      take_held = [held = held_, owner = ctx](std::string_view token) { return held->take(owner, token); };
    }
    post(slot.get(), std::move(reply),
         [query = std::move(query), values = std::move(values), rows, take_held = std::move(take_held)](Slot& s) -> Json {
      try {
        auto& connection = s.open();
        if (rows) return rows_answer(connection.select(query, values, take_held));
        const auto r = connection.execute(query, values, take_held);
        return Json{{"rowsAffected", r.rows_affected}, {"lastInsertId", r.last_insert_id}};
      } catch (const std::exception& e) {
        // Logged here, where the statement text is at hand, then rethrown so that post turns it
        // into the failure reply.
        log_failure(query, e.what());
        throw;
      }
    });
  }

  // Closes the page's connection on the handle, or all of the page's
  // connections; answers once the statements sent before have run.
  void close(const CallContext& ctx, const std::optional<std::string>& handle, Reply reply) {
    // These references keep the slots alive while they are used below, after the lock has been
    // released.
    std::vector<std::shared_ptr<Slot>> closing;
    {
      std::lock_guard lock(mutex_);
      reap();
      for (auto it = slots_.begin(); it != slots_.end();) {
        const bool match = it->first.page == ctx.page_id && it->first.label == ctx.label &&
                           (!handle || it->first.handle == *handle);
        if (match) {
          closing.push_back(it->second);
          // Once the slot is out of slots_, a new load of the same handle gets a fresh slot and
          // connection, even while the old queue is still draining.
          retiring_.push_back(it->second);
          it = slots_.erase(it);
        } else {
          ++it;
        }
      }
    }
    // Closing a handle that is not open counts as success, so a second close does no harm.
    if (closing.empty()) {
      reply(Outcome::success(true));
      return;
    }
    // The slots drain on different threads, and the last to finish sends the single reply. With
    // three connections fetch_sub returns 3, 2 and 1, and the one that sees 1 answers.
    auto remaining = std::make_shared<std::atomic<std::size_t>>(closing.size());
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    for (const auto& slot : closing) {
      Slot* s = slot.get();
      // Queued behind the earlier statements, so the connection is reset on its own thread after
      // they have run. finish has to follow the post: a finished queue would refuse this job, and
      // the reply would not be sent.
      s->queue.post([s, remaining, shared_reply] {
        s->connection.reset();
        if (remaining->fetch_sub(1) == 1) (*shared_reply)(Outcome::success(true));
      });
      s->queue.finish();
    }
  }

  // Values the page had held and did not store. At once, not behind the
  // page's queued statements: the page releases after those have answered.
  void release_held(const CallContext& ctx, const std::vector<std::string>& tokens) {
    if (held_ != nullptr) held_->release(ctx, tokens);
  }

  void page_closed(const CallContext& ctx) {
    if (held_ != nullptr) held_->release_page(ctx);
    std::lock_guard lock(mutex_);
    reap();
    for (auto it = slots_.begin(); it != slots_.end();) {
      if (it->first.page == ctx.page_id && it->first.label == ctx.label) {
        // Set before anything else is queued, so statements still waiting answer with a failure
        // instead of running. One that is already past the check runs to its end.
        it->second->page_gone = true;
        it->second->queue.post([s = it->second.get()] { s->connection.reset(); });
        it->second->queue.finish();
        // The slot is moved to the retiring list, not destroyed here, because its destructor would
        // wait for the worker while mutex_ is held.
        retiring_.push_back(std::move(it->second));
        it = slots_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  // The slot of (page, handle); created when `create`, else nullptr if none.
  std::shared_ptr<Slot> slot_for(const CallContext& ctx, const std::string& handle,
                                 const std::filesystem::path& file, bool create) {
    // Lookup and insertion share one lock, so two calls for the same key cannot create two slots.
    std::lock_guard lock(mutex_);
    reap();
    SlotKey key{ctx.page_id, ctx.label, handle};
    auto it = slots_.find(key);
    if (it != slots_.end()) return it->second;
    if (!create) return nullptr;
    auto slot = std::make_shared<Slot>(file);
    slots_.emplace(std::move(key), slot);
    return slot;
  }

  // The job holds a plain pointer to its slot. That pointer stays valid because destroying the
  // slot first drains and joins the queue. A shared_ptr in the job could make the worker the last
  // owner, and the thread would then have to join itself.
  template <class Body>
  static void post(Slot* slot, Reply reply, Body body) {
    // std::function needs a copyable callable, which the shared pointer allows whatever Reply is.
    // It also keeps the reply usable below when the queue refuses the job.
    auto shared_reply = std::make_shared<Reply>(std::move(reply));
    const bool taken = slot->queue.post([slot, shared_reply, body = std::move(body)]() mutable {
      if (slot->page_gone) {
        (*shared_reply)(Outcome::failure("the page that sent this statement is gone"));
        return;
      }
      try {
        (*shared_reply)(Outcome::success(body(*slot)));
      } catch (const std::exception& e) {
        (*shared_reply)(Outcome::failure(e.what()));
      }
    });
    if (!taken) (*shared_reply)(Outcome::failure("the database handle is closed"));
  }

  // Joins the workers of closed slots that have finished; never waits.
  void reap() {
    // The caller must hold mutex_. A finished queue has run its last job, so joining it takes no
    // real time. Slots that are still busy stay for a later call.
    std::erase_if(retiring_, [](const std::shared_ptr<Slot>& s) { return s->queue.finished(); });
  }

  const std::filesystem::path data_folder_;
  const std::set<std::string, std::less<>> preloaded_;
  // Not owned. Jobs still queued when the bridge is destroyed run then and may use it, so it must
  // outlive the bridge.
  HeldValues* const held_;
  std::mutex mutex_;
  // Guarded by mutex_, as is retiring_. A slot listed here still accepts jobs.
  std::map<SlotKey, std::shared_ptr<Slot>> slots_;
  std::vector<std::shared_ptr<Slot>> retiring_;
};

std::set<std::string, std::less<>> preload_list(const FacilityEnvironment& env) {
  std::set<std::string, std::less<>> list;
  if (env.config == nullptr) return list;
  const auto& settings = env.config->facility_settings;
  // Absent or wrongly shaped settings mean nothing to preload, not an error, and list items that
  // are not strings are skipped.
  if (!settings.is_object() || !settings.contains("sql")) return list;
  const auto& sql = settings["sql"];
  if (!sql.is_object() || !sql.contains("preload") || !sql["preload"].is_array()) return list;
  for (const auto& item : sql["preload"])
    if (item.is_string()) list.insert(item.get<std::string>());
  return list;
}

}  // namespace

std::filesystem::path sql_database_file(const std::filesystem::path& data_folder, std::string_view conn) {
  if (!conn.starts_with(kScheme)) {
    throw std::runtime_error("unsupported connection string " + std::string(conn) + ": it begins with \"sqlite:\"");
  }
  const auto name = conn.substr(kScheme.size());
  // "sqlite:notes.db" passes and names notes.db in the data folder. Any ".." is refused, even
  // inside a name such as "a..b". A null character is refused because the system would cut the
  // path there and open a different name from the one checked.
  if (name.empty() || name == "." || name.find('/') != std::string_view::npos ||
      name.find('\\') != std::string_view::npos || name.find("..") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos) {
    throw std::runtime_error("the database must be a file name in the data folder: " + std::string(conn));
  }
  // The record of picked folders once lived in the data folder under this
  // name, and a file found there is taken for it at the next start.
  if (fs_scope::is_record_name(name)) throw ForbiddenPath(conn);
  return data_folder / std::filesystem::path(std::string(name));
}

void preload_sql(const FacilityEnvironment& env, std::string_view conn) {
  const auto file = sql_database_file(env.data_folder, conn);
  create_private_directories(env.data_folder);
  refuse_linked(file);
  // The connection is dropped at once: this only shows that the file can be opened, and each page
  // later opens its own.
  sql::Connection::open(file);
}

void register_sql_facility(FacilityRegistry& registry, const FacilityEnvironment& env) {
  auto preloaded = preload_list(env);
  for (const auto& conn : preloaded) {
    // A database that cannot be opened is logged and does not stop registration. It stays in the
    // set given to the bridge, so a page's statement can try it again.
    try {
      preload_sql(env, conn);
    } catch (const std::exception& e) {
      log::write(kLogTarget, log::Level::Warn, "cannot preload " + conn + ": " + e.what());
    }
  }
  auto bridge = std::make_shared<SqlBridge>(env.data_folder, std::move(preloaded), env.held);

  registry.add("sql", "load", [bridge](const CallContext& ctx, const Json& args, Reply reply) {
    bridge->load(ctx, required_arg<std::string>(args, "sql:load", "db"), std::move(reply));
  });
  // Both commands take the same arguments and differ only in the answer: rows for select, counts
  // for execute. The captured command name views a literal, so it outlives the loop.
  for (const bool rows : {false, true}) {
    const std::string_view command = rows ? "sql:select" : "sql:execute";
    registry.add("sql", rows ? "select" : "execute",
                 [bridge, rows, command](const CallContext& ctx, const Json& args, Reply reply) {
                   auto db = required_arg<std::string>(args, command, "db");
                   auto query = required_arg<std::string>(args, command, "query");
                   // Leaving out the values means a statement without bound values.
                   Json values = optional_arg<Json>(args, command, "values").value_or(Json::array());
                   if (!values.is_array()) {
                     throw std::runtime_error("invalid args `values` for command `" + std::string(command) +
                                              "`: expected an array");
                   }
                   bridge->execute(ctx, db, std::move(query), std::move(values), std::move(reply), rows);
                 });
  }
  registry.add("sql", "close", [bridge](const CallContext& ctx, const Json& args, Reply reply) {
    bridge->close(ctx, optional_arg<std::string>(args, "sql:close", "db"), std::move(reply));
  });
  registry.add("sql", "release_held", [bridge](const CallContext& ctx, const Json& args, Reply reply) {
    bridge->release_held(ctx, required_arg<std::vector<std::string>>(args, "sql:release_held", "tokens"));
    reply(Outcome::success(nullptr));
  });
  // This closure shares ownership of the bridge with the commands, so the bridge lives as long as
  // any of them.
  registry.on_page_closed([bridge](const CallContext& ctx) { bridge->page_closed(ctx); });
}

}  // namespace orvalix::shell
