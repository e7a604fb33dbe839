#pragma once
// The host: process start-up, the set-up step, the window, tray and
// second-launch handlers.
#include <string>
#include <string_view>
#include <vector>

#include "config/builtin_config.hpp"
#include "shell/gtk/shell.hpp"

namespace orvalix::host {

// Process entry's one call. Never returns: the event loop ends the process.
[[noreturn]] void run(int argc, char** argv);

// True when any launch argument, the program path included, is exactly "--hidden".
bool launched_hidden(const std::vector<std::string>& args);

// Fatal start-up failure: the report on standard error, exit code 101.
[[noreturn]] void fatal(std::string_view report);

struct HostState {
  const config::BuiltInConfig& config;
  shell::gtk::Shell& shell;
  std::vector<std::string> args;
};

// The one-time set-up when the event loop starts; throws on the failures that
// end the process.
void setup_app(HostState& host);

// Handlers (main thread).
bool on_main_close_requested(HostState& host, std::string_view label);  // true: close cancelled
void on_tray_menu(HostState& host, std::string_view item_id);
void on_tray_double_click(HostState& host);
void on_second_instance(HostState& host, const std::vector<std::string>& args);

// Folders of the program on this desktop.
std::string data_folder(const config::BuiltInConfig& config);  // $XDG_DATA_HOME/<identifier>
std::string log_file(const config::BuiltInConfig& config);     // <data folder>/logs/Orvalix.log

}  // namespace orvalix::host
