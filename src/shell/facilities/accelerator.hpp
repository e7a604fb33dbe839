#pragma once
// Accelerator texts of the global-shortcut facility: key names joined by "+",
// such as "CmdOrCtrl+Shift+M". Names are read without regard to case;
// "CmdOrCtrl"/"CommandOrControl" mean Control here, "Super"/"Meta"/"Cmd" the
// logo key. Exactly one key that is not a modifier: A-Z, 0-9, F1-F24, Space,
// Enter, Tab, Escape, Backspace, Delete, Insert, Home, End, PageUp, PageDown,
// the arrows, punctuation ("Plus", "-", ",", ".", "/", ";", "'", "`", "[",
// "]", "\", "=") and Numpad0-Numpad9.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvalix::shell {

enum AcceleratorModifier : unsigned {
  kModShift = 1u << 0,
  kModControl = 1u << 1,
  kModAlt = 1u << 2,
  kModSuper = 1u << 3,
};

struct Accelerator {
  unsigned modifiers = 0;  // AcceleratorModifier bits
  std::uint32_t keysym = 0;  // the X keysym (lower-case for letters)

  friend bool operator==(const Accelerator&, const Accelerator&) = default;
  friend auto operator<=>(const Accelerator&, const Accelerator&) = default;
};

struct AcceleratorError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

// Throws AcceleratorError with a text naming the accelerator and the fault.
Accelerator parse_accelerator(std::string_view text);

}  // namespace orvalix::shell
