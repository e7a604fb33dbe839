#pragma once
#include "shell/gtk/shell.hpp"

namespace orvalix::shell::gtk {

// The "window", "webview" and "event" facilities: window chores of the
// custom title bar, pop-out windows, events between pages.
void register_window_facilities(Shell& shell);

// Window labels: letters, digits and "-", "_", "/", ":" (thread ids are
// sanitised into this set by the pages).
bool valid_window_label(std::string_view label);

}  // namespace orvalix::shell::gtk
