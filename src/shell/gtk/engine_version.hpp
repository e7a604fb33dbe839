#pragma once
// The web engine's own version for the pages' About tab. WebKitGTK's
// identification text carries a frozen "AppleWebKit/605.1.15" whatever the
// engine, so the pages ask the shell instead.
#include <string>

#include "shell/facility.hpp"

namespace orvalix::shell::gtk {

// "major.minor.micro" of the WebKitGTK library loaded at run time (not the
// headers the program was built with).
std::string webkit_engine_version();

// Adds app:webview_version, answering webkit_engine_version().
void register_engine_version(FacilityRegistry& registry);

}  // namespace orvalix::shell::gtk
