/*
 * Turns a shortcut text such as "Ctrl+Shift+M" into modifier bits and one keysym. The text is
 * split at its plus signs, and each part is trimmed, lower-cased and looked up first as a
 * modifier, then as a key. The tables hold lower-case names only, so the lower-casing must come
 * before both lookups. Faults leave through refuse as an AcceleratorError, so a returned
 * Accelerator holds exactly one key, with or without modifiers.
 */
#include "shell/facilities/accelerator.hpp"

#include <gdk/gdkkeysyms.h>

#include <array>
#include <optional>
#include <utility>
#include <vector>

namespace orvalix::shell {

namespace {

// Changes ASCII letters only, so the result does not depend on the locale; other bytes stay as
// they are.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::optional<unsigned> modifier_named(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, unsigned>, 12> kModifiers = {{
      {"cmdorctrl", kModControl},
      {"commandorcontrol", kModControl},
      {"ctrl", kModControl},
      {"control", kModControl},
      {"shift", kModShift},
      {"alt", kModAlt},
      {"option", kModAlt},
      {"super", kModSuper},
      {"meta", kModSuper},
      {"cmd", kModSuper},
      {"command", kModSuper},
      {"win", kModSuper},
  }};
  for (const auto& [n, m] : kModifiers)
    if (n == name) return m;
  return std::nullopt;
}

std::optional<std::uint32_t> key_named(std::string name) {
  // Key codes as the web names them: "KeyM", "Digit4".
  if (name.size() == 4 && name.starts_with("key")) name = name.substr(3);
  // "digit4" becomes "4" here and then takes the single-character path below.
  if (name.size() == 6 && name.starts_with("digit")) name = name.substr(5);
  if (name.size() == 1) {
    const char c = name[0];
    // The keysyms of the letters are consecutive, as are those of the digits: 'c' gives GDK_KEY_a
    // + 2.
    if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(GDK_KEY_a + (c - 'a'));
    if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(GDK_KEY_0 + (c - '0'));
  }
  // At most two digits may follow the "f", which keeps std::stoi in range. "f5" gives GDK_KEY_F1 +
  // 4, while "f0" and "f25" match the form but are no known key. A lone "f" was already taken as a
  // letter.
  if (name.size() >= 2 && name[0] == 'f' && name.find_first_not_of("0123456789", 1) == std::string::npos &&
      name.size() <= 3) {
    const int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24) return static_cast<std::uint32_t>(GDK_KEY_F1 + (n - 1));
    return std::nullopt;
  }
  if (name.size() == 7 && name.starts_with("numpad") && name[6] >= '0' && name[6] <= '9')
    return static_cast<std::uint32_t>(GDK_KEY_KP_0 + (name[6] - '0'));
  static constexpr std::array<std::pair<std::string_view, std::uint32_t>, 40> kKeys = {{
      {"space", GDK_KEY_space},         {"enter", GDK_KEY_Return},
      {"return", GDK_KEY_Return},       {"tab", GDK_KEY_Tab},
      {"escape", GDK_KEY_Escape},       {"esc", GDK_KEY_Escape},
      {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete},
      {"del", GDK_KEY_Delete},          {"insert", GDK_KEY_Insert},
      {"home", GDK_KEY_Home},           {"end", GDK_KEY_End},
      {"pageup", GDK_KEY_Page_Up},      {"pagedown", GDK_KEY_Page_Down},
      {"up", GDK_KEY_Up},               {"arrowup", GDK_KEY_Up},
      {"down", GDK_KEY_Down},           {"arrowdown", GDK_KEY_Down},
      {"left", GDK_KEY_Left},           {"arrowleft", GDK_KEY_Left},
      {"right", GDK_KEY_Right},         {"arrowright", GDK_KEY_Right},
      {"plus", GDK_KEY_plus},           {"+", GDK_KEY_plus},
      {"minus", GDK_KEY_minus},         {"-", GDK_KEY_minus},
      {"comma", GDK_KEY_comma},         {",", GDK_KEY_comma},
      {"period", GDK_KEY_period},       {".", GDK_KEY_period},
      {"slash", GDK_KEY_slash},         {"/", GDK_KEY_slash},
      {";", GDK_KEY_semicolon},         {"'", GDK_KEY_apostrophe},
      {"`", GDK_KEY_grave},             {"[", GDK_KEY_bracketleft},
      {"]", GDK_KEY_bracketright},      {"\\", GDK_KEY_backslash},
      {"=", GDK_KEY_equal},             {"printscreen", GDK_KEY_Print},
  }};
  for (const auto& [n, k] : kKeys)
    if (n == name) return k;
  return std::nullopt;
}

// Callers pass the whole text as it was given, not the trimmed or lower-cased part, so the message
// shows what the user wrote.
[[noreturn]] void refuse(std::string_view text, std::string_view why) {
  throw AcceleratorError("invalid accelerator \"" + std::string(text) + "\": " + std::string(why));
}

}  // namespace

Accelerator parse_accelerator(std::string_view text) {
  std::vector<std::string_view> parts;
  std::string_view rest = text;
  // "Ctrl++" names the plus key.
  bool plus_key = false;
  // The plus key has to be cut off before the split, which would take it for a separator. "Ctrl++"
  // leaves "Ctrl", and "+" or "++" leaves nothing.
  if (rest == "+" || rest.ends_with("++")) {
    plus_key = true;
    rest = rest.substr(0, rest.size() - (rest == "+" ? 1 : 2));
  }
  if (!rest.empty()) {
    for (std::size_t start = 0;;) {
      const auto plus = rest.find('+', start);
      // A separator with nothing behind it still adds an empty part: "Ctrl+" gives "Ctrl" and "",
      // and the loop below refuses the second.
      parts.push_back(rest.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
      if (plus == std::string_view::npos) break;
      start = plus + 1;
    }
  }
  if (parts.empty() && !plus_key) refuse(text, "it is empty");

  Accelerator result;
  std::optional<std::uint32_t> key;
  // Set before the parts are read, so that "A++" is refused for naming two keys.
  if (plus_key) key = GDK_KEY_plus;
  for (std::string_view raw : parts) {
    const auto b = raw.find_first_not_of(' ');
    const auto e = raw.find_last_not_of(' ');
    const std::string_view part = b == std::string_view::npos ? std::string_view{} : raw.substr(b, e - b + 1);
    if (part.empty()) refuse(text, "an empty key name");
    const std::string name = lower(part);
    if (auto modifier = modifier_named(name)) {
      // Order and repetition do not matter: "M+Ctrl" and "Ctrl+Ctrl+M" give the same result as
      // "Ctrl+M".
      result.modifiers |= *modifier;
      continue;
    }
    auto k = key_named(name);
    if (!k) refuse(text, "unknown key \"" + std::string(part) + "\"");
    if (key) refuse(text, "it names more than one key");
    key = k;
  }
  // Reached with modifiers alone, such as "Ctrl+Shift".
  if (!key) refuse(text, "it names no key");
  result.keysym = *key;
  return result;
}

}  // namespace orvalix::shell
