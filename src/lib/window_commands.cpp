// The three window chores the host serves itself, on the main thread.
#include "lib/args.hpp"
#include "lib/command_table.hpp"

namespace orvalix::host {

// The handlers reach the windows only through SyncHost, and their null result tells the caller
// nothing beyond success.
void register_window_commands(CommandTable& table) {
  table.add_sync("open_devtools", [](SyncHost& host, std::string_view, const Json&) -> OrderedJson {
    host.open_devtools();
    return nullptr;
  });
  table.add_sync("close_splashscreen", [](SyncHost& host, std::string_view, const Json&) -> OrderedJson {
    host.close_splashscreen();
    return nullptr;
  });
  table.add_sync("set_tray_tooltip", [](SyncHost& host, std::string_view name, const Json& args) -> OrderedJson {
    ArgReader reader(name, args);
    // A missing tooltip ends the command before the host is touched; a tray failure arrives as the
    // CommandError that WindowChores throws.
    host.set_tray_tooltip(reader.required<std::string>("tooltip"));
    return nullptr;
  });
}

}  // namespace orvalix::host
