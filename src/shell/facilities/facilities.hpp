#pragma once
// Facilities that need no window; both hosts register them. The program adds
// deep links, the global shortcut, notifications, dialogs, windows and
// restart on top (src/lib, src/shell/gtk).
#include <memory>

#include "config/builtin_config.hpp"
#include "shell/facilities/environment.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

void register_app_facility(FacilityRegistry& registry, const config::BuiltInConfig& config);
void register_os_facility(FacilityRegistry& registry);

// What the page reads synchronously at start: platform and architecture.
std::string_view os_platform();
std::string_view os_arch();

// The environment of this desktop user, with its file-system scope.
struct DesktopEnvironment {
  FacilityEnvironment env;
  std::unique_ptr<FsScope> scope;
  std::unique_ptr<HeldValues> held;
  DesktopEnvironment();
  DesktopEnvironment(DesktopEnvironment&&) noexcept;
  ~DesktopEnvironment();
};
// Data folder $XDG_DATA_HOME/<identifier>; documents and downloads from
// $XDG_DOCUMENTS_DIR / $XDG_DOWNLOAD_DIR, else the user's folders, else
// $HOME/Documents and $HOME/Downloads.
DesktopEnvironment make_desktop_environment(const config::BuiltInConfig& config);

// In the facility table's order: autostart, SQL (with its preload), opener,
// file system, paths, HTTP, updater, OS and application queries. The
// environment must outlive the registry.
void register_headless_facilities(FacilityRegistry& registry, const FacilityEnvironment& env);

}  // namespace orvalix::shell
