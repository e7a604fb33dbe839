#pragma once
#include <string>
#include <vector>

#include "config/builtin_config.hpp"
#include "shell/gtk/shell.hpp"

namespace orvalix::host {

// The desktop entry that makes the program a handler of its link schemes
// ("x-scheme-handler/mailto"): links reach a running instance as the
// arguments of a second launch.
std::string desktop_entry_text(const config::BuiltInConfig& config, const std::string& executable);

// Writes the entry when it changed and registers "deep-link:get_current".
void register_deep_links(shell::gtk::Shell& shell, const config::BuiltInConfig& config,
                         const std::vector<std::string>& args);

}  // namespace orvalix::host
