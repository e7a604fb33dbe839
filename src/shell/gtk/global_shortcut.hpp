#pragma once
// The "global-shortcut" facility: system-wide key combinations, grabbed on the
// X11 root window. A press reaches the window that registered the combination
// as the event kGlobalShortcutEvent with {shortcut, state: "Pressed"} (one per
// press; held-key repeats are not reported). A combination another program
// holds fails to register with a text saying so; a session without X11
// (Wayland) cannot have global shortcuts and says that instead.
//
// A page's combinations are released when the page ends, so a reloaded page
// registers its own again instead of finding them held by its predecessor.
#include <string_view>

#include "shell/facilities/environment.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell::gtk {

inline constexpr std::string_view kGlobalShortcutEvent = "global-shortcut";

// Commands: register {shortcuts: [...] | shortcut}, unregister (same),
// unregister_all, is_registered {shortcut}. Needs GTK initialised.
void register_global_shortcut_facility(FacilityRegistry& registry, const FacilityEnvironment& env);

}  // namespace orvalix::shell::gtk
