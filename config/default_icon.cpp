#include "config/default_icon.hpp"

#include <string_view>

namespace orvalix::config {

namespace {

// An envelope: teal outline and flap on a pale teal body, transparent around.
// '#' outline, '+' soft edge of the flap, 'o' body, ' ' transparent.
constexpr std::string_view kArt[kDefaultIconSize] = {
    "                ",
    "                ",
    "################",
    "##oooooooooooo##",
    "#+#oooooooooo#+#",
    "#o+#oooooooo#+o#",
    "#oo+#oooooo#+oo#",
    "#ooo+#oooo#+ooo#",
    "#oooo+#oo#+oooo#",
    "#ooooo+##+ooooo#",
    "#oooooo++oooooo#",
    "#oooooooooooooo#",
    "#oooooooooooooo#",
    "################",
    "                ",
    "                ",
};

constexpr bool art_is_square() {
  for (auto row : kArt) {
    if (row.size() != kDefaultIconSize) return false;
  }
  return true;
}
static_assert(art_is_square());

struct Rgba {
  unsigned char r, g, b, a;
};

constexpr Rgba colour_of(char c) {
  switch (c) {
    case '#': return {0x0f, 0x76, 0x6e, 0xff};  // deep teal
    case '+': return {0x0f, 0x76, 0x6e, 0x80};
    case 'o': return {0x99, 0xf6, 0xe4, 0xe0};  // pale teal, slightly see-through
    default: return {0, 0, 0, 0};
  }
}

constexpr std::array<unsigned char, kDefaultIconSize * kDefaultIconSize * 4> draw() {
  std::array<unsigned char, kDefaultIconSize * kDefaultIconSize * 4> pixels{};
  for (int y = 0; y < kDefaultIconSize; ++y) {
    for (int x = 0; x < kDefaultIconSize; ++x) {
      const Rgba c = colour_of(kArt[y][x]);
      const int i = (y * kDefaultIconSize + x) * 4;
      pixels[i] = c.r;
      pixels[i + 1] = c.g;
      pixels[i + 2] = c.b;
      pixels[i + 3] = c.a;
    }
  }
  return pixels;
}

}  // namespace

// Drawn at compile time: the pixels are constant data, not a start-up step.
constinit const std::array<unsigned char, kDefaultIconSize * kDefaultIconSize * 4> kDefaultIconRgba = draw();

}  // namespace orvalix::config
