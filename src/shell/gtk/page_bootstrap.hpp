#pragma once
#include <string>
#include <string_view>

namespace orvalix::shell::gtk {

// The script every page of ours gets before its own scripts run: the window's
// label, platform and architecture (readable without awaiting), and the
// bridge's call function, `__ORVALIX__.post`, which puts `bridge_key` before
// every message. The script goes to the top frame only, so a message without
// the key comes from a frame inside the page. Values go in as JSON data.
std::string page_bootstrap_script(std::string_view label, std::string_view platform, std::string_view arch,
                                  std::string_view bridge_key);

}  // namespace orvalix::shell::gtk
