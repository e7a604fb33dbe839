#include "shell/gtk/page_bootstrap.hpp"

#include <nlohmann/json.hpp>

namespace orvalix::shell::gtk {

std::string page_bootstrap_script(std::string_view label, std::string_view platform, std::string_view arch) {
  // ensure_ascii escapes U+2028/U+2029 too, so the JSON is a valid script literal.
  const nlohmann::json info = {{"label", label}, {"platform", platform}, {"arch", arch}};
  return "Object.defineProperty(window, '__ORVALIX__', {value: Object.freeze(" +
         info.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace) +
         "), writable: false, configurable: false});\n";
}

}  // namespace orvalix::shell::gtk
