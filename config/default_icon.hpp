#pragma once
// The default window icon: 16×16 pixels, 8-bit RGBA, rows top to bottom.
#include <array>

namespace orvalix::config {

inline constexpr int kDefaultIconSize = 16;
extern const std::array<unsigned char, kDefaultIconSize * kDefaultIconSize * 4> kDefaultIconRgba;

}  // namespace orvalix::config
