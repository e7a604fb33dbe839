/*
 * Joins the three version numbers the WebKitGTK library reports into one dotted text, made once
 * when the command is registered and given as the answer to each call.
 */
#include "shell/gtk/engine_version.hpp"

#include <webkit2/webkit2.h>

namespace orvalix::shell::gtk {

std::string webkit_engine_version() {
  return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
         std::to_string(webkit_get_micro_version());
}

void register_engine_version(FacilityRegistry& registry) {
  registry.add("app", "webview_version", [version = webkit_engine_version()](const CallContext&, const Json&, Reply reply) {
    reply(Outcome::success(Json(version)));
  });
}

}  // namespace orvalix::shell::gtk
