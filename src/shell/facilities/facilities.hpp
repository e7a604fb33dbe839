#pragma once
// Facilities that need no window; both hosts register them. The program adds
// the window, web-view, tray and dialog facilities on top (src/shell/gtk).
#include "config/builtin_config.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

void register_app_facility(FacilityRegistry& registry, const config::BuiltInConfig& config);
void register_os_facility(FacilityRegistry& registry);

// What the page reads synchronously at start: platform and architecture.
std::string_view os_platform();
std::string_view os_arch();

void register_headless_facilities(FacilityRegistry& registry, const config::BuiltInConfig& config);

}  // namespace orvalix::shell
