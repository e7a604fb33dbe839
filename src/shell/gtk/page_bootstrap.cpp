#include "shell/gtk/page_bootstrap.hpp"

#include <nlohmann/json.hpp>

namespace orvalix::shell::gtk {

std::string page_bootstrap_script(std::string_view label, std::string_view platform, std::string_view arch,
                                   std::string_view bridge_key) {
  // ensure_ascii escapes U+2028/U+2029 too, so the JSON is a valid script literal.
  const auto literal = [](const nlohmann::json& value) {
    return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  };
  const nlohmann::json info = {{"label", label}, {"platform", platform}, {"arch", arch}};
  // The key lives in this closure only: a frame of another origin can reach
  // the engine's message handler, but not this window's objects.
  return "(() => {\n"
         "const key = " + literal(bridge_key) + ";\n"
         "const post = (message) => {\n"
         "  const handler = window.webkit.messageHandlers.orvalix;\n"
         "  if (typeof message === 'string') return handler.postMessage(key + message);\n"
         "  if (typeof message === 'object' && message !== null) return handler.postMessage(key + JSON.stringify(message));\n"
         "  return handler.postMessage(message);\n"
         "};\n"
         "const info = " + literal(info) + ";\n"
         "Object.defineProperty(info, 'post', {value: post, enumerable: false});\n"
         "Object.defineProperty(window, '__ORVALIX__', {value: Object.freeze(info), writable: false, configurable: false});\n"
         "})();\n";
}

}  // namespace orvalix::shell::gtk
