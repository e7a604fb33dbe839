/*
 * Chooses direct painting unless a render node is present and software GL is not asked for, with a
 * recognised forced value going before both.
 */
#include "shell/rendering_mode.hpp"

#include <system_error>

namespace orvalix::shell {

Rendering choose_rendering(const RenderingFacts& facts) {
  if (facts.forced == "composited") return Rendering::composited;
  if (facts.forced == "direct") return Rendering::direct;
  // "0" counts like an unset variable; other non-empty text, even "false", means software.
  const bool forced_software = !facts.gl_always_software.empty() && facts.gl_always_software != "0";
  return facts.render_node && !forced_software ? Rendering::composited : Rendering::direct;
}

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(dri, error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  }
  return false;
}

}  // namespace orvalix::shell
