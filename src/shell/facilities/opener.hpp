#pragma once
// The "opener" facility: outside addresses go to the desktop's default
// application. Only "mailto:", "tel:", "http://" and "https://" addresses may
// be opened; no path ever is.
//
// Test mode: when ORVALIX_TEST_OPENER_LOG names a file, every address that
// would be opened is appended to it as one line instead, and no program starts.
#include <optional>
#include <string>
#include <string_view>

#include "shell/facility.hpp"

namespace orvalix::shell {

inline constexpr std::string_view kOpenerTestLogVariable = "ORVALIX_TEST_OPENER_LOG";

// The opener's scope: "mailto:*", "tel:*", "http://*", "https://*". The scheme
// is compared without regard to case (URL schemes are case-insensitive); an
// address holding control characters is refused.
bool opener_url_allowed(std::string_view url);

std::string opener_url_refused_text(std::string_view url);   // "Not allowed to open url {url}"
std::string opener_path_refused_text(std::string_view path); // "Not allowed to open path {path}"

// Opens `uri` with the default application, or records it in test mode.
// Does not check the scope: callers do. Returns the failure text, if any.
std::optional<std::string> open_external(std::string_view uri);

// The page script that hands link clicks meant for a new window (target
// "_blank", or Ctrl/Shift held) with an http, https, mailto or tel address
// to the opener and keeps the page where it is.
std::string_view opener_link_click_script();

// Commands: open_url {url}, reveal_item_in_dir {path | paths}.
void register_opener_facility(FacilityRegistry& registry);

}  // namespace orvalix::shell
