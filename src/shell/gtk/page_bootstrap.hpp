#pragma once
#include <string>
#include <string_view>

namespace orvalix::shell::gtk {

// The script every page of ours gets before its own scripts run: the window's
// label, platform and architecture (readable without awaiting), and the
// bridge's call function. Values go in as JSON data.
std::string page_bootstrap_script(std::string_view label, std::string_view platform, std::string_view arch);

}  // namespace orvalix::shell::gtk
