#pragma once
// The native command table: the three synchronous window chores and the
// asynchronous IMAP, SMTP and OAuth commands. Both hosts (the program and the
// test host) build the same table.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/command_error.hpp"
#include "shell/call_context.hpp"

namespace orvalix::shell {
class FacilityRegistry;
class FsScope;
class HeldValues;
}  // namespace orvalix::shell

namespace orvalix::host {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Runs on a worker thread. Reads its arguments (ArgReader), returns the result
// as JSON (ordered: records keep their key order) or throws CommandError (any
// std::exception's what() is the text).
using AsyncCommand = std::function<OrderedJson(std::string_view name, const Json& args)>;
// The same, for a command that keeps something for the calling page.
using PageCommand = std::function<OrderedJson(const shell::CallContext& page, std::string_view name, const Json& args)>;

// Runs on the main thread, through what the host offers its commands.
struct SyncHost {
  virtual ~SyncHost() = default;
  virtual void open_devtools() = 0;
  virtual void close_splashscreen() = 0;
  // Fails with "Tray icon not found" or the shell's text.
  virtual void set_tray_tooltip(std::string_view tooltip) = 0;
};
using SyncCommand = std::function<OrderedJson(SyncHost& host, std::string_view name, const Json& args)>;

class CommandTable {
 public:
  void add_async(std::string name, AsyncCommand body);
  void add_async_for_page(std::string name, PageCommand body);
  void add_sync(std::string name, SyncCommand body);

  struct Entry {
    std::string name;
    AsyncCommand async_body;  // exactly one of the three is set
    SyncCommand sync_body;
    PageCommand page_body;
  };
  // Exact, case-sensitive; nullptr for a name not in the table.
  const Entry* find(std::string_view name) const;
  std::vector<std::string> names() const;

 private:
  std::vector<Entry> entries_;
};

// The full table of both hosts; `held` is where fetches keep bodies for the
// page's statements (the SQL bridge's).
CommandTable build_command_table(shell::HeldValues& held);

// Each protocol module registers its commands (src/commands/*_commands.cpp).
void register_window_commands(CommandTable& table);
void register_imap_commands(CommandTable& table);
void register_imap_fetch_commands(CommandTable& table, shell::HeldValues& held);
void register_imap_write_commands(CommandTable& table);
void register_smtp_commands(CommandTable& table);
void register_oauth_commands(CommandTable& table);

// The "archive:*" commands, on the file scope (src/commands/archive_commands.cpp).
void register_archive_facility(shell::FacilityRegistry& registry, shell::FsScope& scope);

}  // namespace orvalix::host
