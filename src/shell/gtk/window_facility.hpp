#pragma once
#include "shell/gtk/shell.hpp"

namespace orvalix::shell::gtk {

// The "window", "webview" and "event" facilities: window chores of the
// custom title bar, pop-out windows, events between pages.
void register_window_facilities(Shell& shell);

// The longest window label: room for an account id and a thread id built
// from a long Message-ID, while a label of megabytes is refused before it is
// kept, logged or handed to every page's event.
inline constexpr std::size_t kMaxWindowLabel = 1024;

// Window labels: letters, digits and "-", "_", "/", ":" (thread ids are
// sanitised into this set by the pages), at most kMaxWindowLabel bytes.
bool valid_window_label(std::string_view label);

struct ScreenPoint {
  int x = 0, y = 0;
};

// The top-left corner that centres a window of that size in `area`. A window
// larger than the area keeps its top-left corner inside it, so that its title
// bar stays within reach.
ScreenPoint centred_origin(const ScreenArea& area, int width, int height);

}  // namespace orvalix::shell::gtk
