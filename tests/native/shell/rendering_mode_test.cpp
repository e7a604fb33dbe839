/*
 * Pins how the drawing mode follows from the facts about the machine, and how a folder of device
 * nodes is searched for a render node.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "shell/rendering_mode.hpp"

namespace orvalix::shell {
namespace {

// An explicit "composited" or "direct" wins over everything else. Otherwise compositing needs a
// render node and no request for software drawing, where an empty text and "0" both count as no
// request.
TEST(RenderingModeTest, DrawsThroughTheCompositorOnlyWithAGpu) {
  struct Case {
    const char* what;
    RenderingFacts facts;
    Rendering expected;
  };
  const Case cases[] = {
      {"render node, nothing forced", {"", true}, Rendering::composited},
      {"render node, software asked for", {"1", true}, Rendering::direct},
      {"render node, software switched off again", {"0", true}, Rendering::composited},
      {"no render node (a VM, Xvfb, a remote desktop)", {"", false}, Rendering::direct},
      {"no render node, software asked for", {"true", false}, Rendering::direct},
      {"measured composited on purpose", {"1", false, "composited"}, Rendering::composited},
      {"measured direct on purpose", {"", true, "direct"}, Rendering::direct},
      {"an unknown choice leaves it to the machine", {"", true, "fast"}, Rendering::composited},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_rendering(c.facts), c.expected) << c.what;
}

// A missing folder gives false, not an exception. Plain files stand in for devices, so the match
// must go by the name: "card0" and the folder "by-path" don't count, "renderD128" does.
TEST(RenderingModeTest, FindsARenderNodeAmongTheDeviceNodes) {
  const auto dir = std::filesystem::temp_directory_path() / ("orvalix-dri-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(has_render_node(dir)) << "missing folder";
  std::filesystem::create_directories(dir / "by-path");
  std::ofstream(dir / "card0").put('x');
  EXPECT_FALSE(has_render_node(dir)) << "a display node alone draws nothing off screen";
  std::ofstream(dir / "renderD128").put('x');
  EXPECT_TRUE(has_render_node(dir));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orvalix::shell
