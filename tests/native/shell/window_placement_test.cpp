/*
 * Pins where a new window is placed on a monitor's work area and which window labels are accepted.
 */
#include <gtest/gtest.h>

#include "shell/gtk/window_facility.hpp"

namespace orvalix::shell::gtk {
namespace {

struct PlacementCase {
  const char* what;
  ScreenArea area;
  int width, height;
  int x, y;
};

// Each axis is the area's start plus half the free room, or the start alone if there is none.
// Panel row: y = 32 + (968 - 700) / 2 = 166. Wider row: 640 - 800 is negative, so x stays 100
// while y is still centred at 150.
TEST(WindowPlacementTest, CentresInTheWorkAreaAndKeepsTheCornerInside) {
  const PlacementCase cases[] = {
      {"plain screen", {0, 0, 1600, 1000}, 800, 700, 400, 150},
      {"panel at the top", {0, 32, 1600, 968}, 800, 700, 400, 166},
      {"second monitor to the right", {1920, 0, 1280, 1024}, 800, 700, 2160, 162},
      {"monitor above and left of the primary", {-1280, -1024, 1280, 1024}, 700, 650, -990, -837},
      {"odd room rounds towards the corner", {0, 0, 801, 701}, 800, 700, 0, 0},
      {"exactly the area", {10, 20, 800, 700}, 800, 700, 10, 20},
      {"wider than the area", {100, 50, 640, 900}, 800, 700, 100, 150},
      {"taller than the area", {0, 24, 1024, 576}, 800, 700, 112, 24},
  };
  for (const auto& c : cases) {
    const ScreenPoint at = centred_origin(c.area, c.width, c.height);
    EXPECT_EQ(at.x, c.x) << c.what;
    EXPECT_EQ(at.y, c.y) << c.what;
  }
}

// Length counts as well as characters: an empty label fails, kMaxWindowLabel characters pass and
// one more fails.
TEST(WindowLabelTest, AcceptsThePagesLabelsOnly) {
  for (const char* ok : {"main", "thread-acc_1-a_b", "compose-1712345678901", "a/b:c"}) EXPECT_TRUE(valid_window_label(ok)) << ok;
  for (const char* bad : {"", "thread 1", "x\"y", "a.b", "ü"}) EXPECT_FALSE(valid_window_label(bad)) << bad;
  EXPECT_TRUE(valid_window_label(std::string(kMaxWindowLabel, 'a')));
  EXPECT_FALSE(valid_window_label(std::string(kMaxWindowLabel + 1, 'a')));
  EXPECT_FALSE(valid_window_label(std::string(10 << 20, 'a')));
}

}  // namespace
}  // namespace orvalix::shell::gtk
