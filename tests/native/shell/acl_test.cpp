/*
 * Checks which window may call which command, using the built-in capabilities. Labels are first
 * matched against star patterns on their own; allows() is then tried with a command, a window
 * label and the origin together, and the last test asks for the grants and the window patterns
 * separately. The expected values restate the built-in lists, so a change to a grant or a window
 * pattern has to be matched here.
 */
#include "shell/acl.hpp"

#include <gtest/gtest.h>

namespace orvalix::shell {
namespace {

// A star may stand for nothing, so "thread-*" accepts "thread-" but not "thread". Matching covers
// the whole label and respects case. For "*-end" and "x-end-end" the star has to take "x-end";
// settling for the first "-end" would leave text over and wrongly fail.
TEST(LabelPatternTest, StarMatchesAnyRun) {
  struct Case {
    std::string_view pattern, label;
    bool matches;
  };
  const Case cases[] = {
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"main", "mai", false},
      {"thread-*", "thread-abc", true},
      {"thread-*", "thread-", true},
      {"thread-*", "thread", false},
      {"thread-*", "xthread-abc", false},
      {"compose-*", "compose-1735689600000", true},
      {"*", "", true},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXbYbZ", false},
      {"*-end", "x-end-end", true},
      {"", "", true},
      {"", "x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(label_matches(c.pattern, c.label), c.matches) << c.pattern << " vs " << c.label;
  }
}

// A call needs its own origin, a known window and a granted command together. Grants are per
// command: window:show is allowed while window:hide is not. Names are case-sensitive and consist
// of two parts around one colon, so "sql:", "select" and "sql:select:x" are refused.
TEST(CapabilitiesTest, ChecksOriginWindowAndCommand) {
  struct Case {
    std::string_view command, label;
    bool own_origin, allowed;
  };
  const Case cases[] = {
      {"sql:select", "thread-abc", true, true},
      {"http:fetch", "thread-abc", true, true},
      {"http:fetch", "compose-1700000000000", true, true},
      {"sql:execute", "splashscreen", true, true},
      {"sql:select", "other", true, false},
      {"app:version", "other", true, false},
      {"sql:select", "main", false, false},
      {"window:hide", "main", true, false},
      {"window:minimize", "main", true, true},
      {"window:toggle_maximize", "main", true, true},
      {"window:close", "main", true, true},
      {"window:show", "main", true, true},
      {"window:set_focus", "main", true, true},
      {"window:start_dragging", "main", true, true},
      {"window:unminimize", "main", true, false},
      {"window:maximize", "main", true, false},
      {"window:set_size", "main", true, false},
      {"window:set_title", "main", true, false},
      {"window:center", "main", true, false},
      {"log:log", "main", true, false},
      {"app:shell_version", "main", true, true},
      {"app:webview_version", "main", true, true},
      {"app:default_window_icon", "main", true, false},
      {"deep-link:get_current", "main", true, true},
      {"global-shortcut:register", "main", true, true},
      {"fs:write_text_file", "main", true, true},
      {"fs:remove_all", "main", true, false},
      {"SQL:select", "main", true, false},
      {"sql:", "main", true, false},
      {"select", "main", true, false},
      {"sql:select:x", "main", true, false},
  };
  const auto& caps = Capabilities::builtin();
  for (const auto& c : cases) {
    EXPECT_EQ(caps.allows(c.command, c.label, c.own_origin), c.allowed)
        << c.command << " from " << c.label << (c.own_origin ? "" : " (foreign)");
  }
}

// is_granted takes facility and command apart and looks at no window. Names must match in full:
// "set_show_menu" is only the beginning of a granted name and is refused.
TEST(CapabilitiesTest, GrantsByFacilityAndWindow) {
  const auto& caps = Capabilities::builtin();
  EXPECT_TRUE(caps.is_granted("tray", "set_show_menu_on_left_click"));
  EXPECT_TRUE(caps.is_granted("notification", "register_action_types"));
  EXPECT_FALSE(caps.is_granted("tray", "set_show_menu"));
  EXPECT_FALSE(caps.is_granted("", ""));
  EXPECT_TRUE(caps.window_allowed("compose-1"));
  // "composer" lacks the dash that "compose-*" requires.
  EXPECT_FALSE(caps.window_allowed("composer"));
  // Compares the order of the patterns as well as their text.
  EXPECT_EQ(caps.window_patterns(), (std::vector<std::string>{"main", "splashscreen", "compose-*", "thread-*"}));
}

}  // namespace
}  // namespace orvalix::shell
