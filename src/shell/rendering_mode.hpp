#pragma once
// Whether the web views draw through WebKit's compositor. Without a GPU the
// compositor runs on Mesa's software rasteriser: every layer of the pages
// (the blurred background, each glass panel) is kept as textures and blended
// on the CPU, which costs several cores and some hundreds of MB for a window
// at rest. Painted directly instead, the window costs what it draws.
#include <filesystem>
#include <string_view>

namespace orvalix::shell {

enum class Rendering { composited, direct };

struct RenderingFacts {
  // LIBGL_ALWAYS_SOFTWARE as set in the environment (empty when unset).
  std::string_view gl_always_software;
  // A DRM render node exists (a GPU the web process could draw with).
  bool render_node;
  // ORVALIX_RENDERING: "composited" or "direct" takes the choice out of the
  // program's hands, so that the two can be measured on one machine.
  std::string_view forced = {};
};

Rendering choose_rendering(const RenderingFacts& facts);

// Whether `dri` (normally /dev/dri) holds a render node ("renderD128" …).
bool has_render_node(const std::filesystem::path& dri);

}  // namespace orvalix::shell
