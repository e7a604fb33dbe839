// Needs an X server (DISPLAY) and xdotool to type on it, and fails without
// them: the desktop_x11 test runs these alone under xvfb-run, and the plain
// desktop test leaves them out.
#include "shell/gtk/global_shortcut.hpp"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "desktop_fixture.hpp"

#ifdef ORVALIX_WITH_X11
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#endif

namespace orvalix::shell::gtk {
namespace {

using testing::call;
using testing::Event;
using testing::run_until;

#ifdef ORVALIX_WITH_X11

// Another program on the same display, holding key grabs of its own.
class OtherProgram {
 public:
  // Opens a second connection to the display. X ties key grabs to the client that made them, so
  // grabs made here conflict with those made through GTK's connection although both live in one
  // process.
  OtherProgram() : display_(XOpenDisplay(nullptr)) {}
  ~OtherProgram() {
    // Closing the connection also drops its remaining grabs, which covers a test that stops early
    // at a failed assertion.
    if (display_) XCloseDisplay(display_);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;

  // True when the grab succeeded (no BadAccess).
  bool grab(KeySym key, unsigned modifiers) {
    failed_ = false;
    // The Xlib error handler is shared by the whole process, so it is replaced just for this
    // request and put back afterwards.
    auto* previous = XSetErrorHandler(on_error);
    XGrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_), False, GrabModeAsync,
             GrabModeAsync);
    // XGrabKey only queues the request. The round trip brings a refusal back while on_error is
    // still installed; without it the flag would be read too soon and the error would go to the
    // previous handler.
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !failed_;
  }
  void ungrab(KeySym key, unsigned modifiers) {
    XUngrabKey(display_, XKeysymToKeycode(display_, key), modifiers, DefaultRootWindow(display_));
    XSync(display_, False);
  }

 private:
  // Xlib takes a plain function pointer with no user data, hence the static function and flag. Any
  // X error counts as a failed grab, not just BadAccess.
  static int on_error(Display*, XErrorEvent*) {
    failed_ = true;
    return 0;
  }
  static inline bool failed_ = false;
  Display* display_;
};

class GlobalShortcutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = g_getenv("DISPLAY");
    // A fatal failure in SetUp keeps the test body from running, so the tests can rely on an open
    // X11 display.
    if (display == nullptr) GTEST_FAIL() << "no X display: DISPLAY is not set (the desktop_x11 test gives one)";
    if (!gtk_init_check(nullptr, nullptr)) GTEST_FAIL() << "GTK could not open the X display DISPLAY=" << display;
    if (!GDK_IS_X11_DISPLAY(gdk_display_get_default())) {
      GTEST_FAIL() << "GTK opened " << gdk_display_get_name(gdk_display_get_default()) << ", which is not an X11 display";
    }
    // Records each event for the tests to inspect. Label and name arrive as views, so they are
    // copied into strings that outlive the call.
    env_.emit_to = [this](std::string_view label, std::string_view event, const Json& payload) {
      events_.push_back({std::string(label), std::string(event), payload});
    };
    register_global_shortcut_facility(registry_, env_);
  }

  // Returns once xdotool has exited, but the key press is handled only when the main context runs,
  // so callers follow it with run_until.
  void type(const char* keys) {
    const std::string command = std::string("xdotool key ") + keys;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }

  // Types on the display as a user would; the tests that press keys need it.
  static void require_xdotool() {
    // A failure here returns from this helper alone, so tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    g_autofree gchar* path = g_find_program_in_path("xdotool");
    if (path == nullptr) GTEST_FAIL() << "xdotool is not installed (not on PATH=" << g_getenv("PATH") << ")";
  }

  FacilityEnvironment env_;
  FacilityRegistry registry_;
  std::vector<Event> events_;
  const CallContext page_{"main", 1};
};

TEST_F(GlobalShortcutTest, APressReachesTheRegisteringWindowOnce) {
  ASSERT_NO_FATAL_FAILURE(require_xdotool());
  ASSERT_TRUE(call(registry_, "global-shortcut:register", {{"shortcuts", {"CmdOrCtrl+Shift+M"}}}, page_).ok);
  // The query differs from the registered text in case and in naming Ctrl for CmdOrCtrl, so
  // combinations are compared by meaning, not by spelling.
  EXPECT_EQ(call(registry_, "global-shortcut:is_registered", {{"shortcut", "ctrl+shift+m"}}).value, true);
  EXPECT_EQ(call(registry_, "global-shortcut:is_registered", {{"shortcut", "Ctrl+M"}}).value, false);

  type("ctrl+shift+m");
  ASSERT_TRUE(run_until([&] { return !events_.empty(); }, std::chrono::seconds(5)));
  // The condition never holds, so this simply runs the main context for 200 ms and gives a
  // duplicate event time to show up.
  run_until([] { return false; }, std::chrono::milliseconds(200));
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].label, "main");
  EXPECT_EQ(events_[0].name, kGlobalShortcutEvent);
  // The event repeats the accelerator as the page spelled it when registering.
  EXPECT_EQ(events_[0].payload, Json({{"shortcut", "CmdOrCtrl+Shift+M"}, {"state", "Pressed"}}));

  // Num Lock on does not hide the shortcut.
  type("Num_Lock");
  // Num Lock adds a modifier bit to the key event, and an X grab matches modifiers exactly. The
  // second Num_Lock press puts the toggle back.
  type("ctrl+shift+m");
  type("Num_Lock");
  ASSERT_TRUE(run_until([&] { return events_.size() == 2; }, std::chrono::seconds(5)));

  ASSERT_TRUE(call(registry_, "global-shortcut:unregister", {{"shortcuts", {"Ctrl+Shift+M"}}}).ok);
  type("ctrl+shift+m");
  run_until([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(events_.size(), 2u);
}

TEST_F(GlobalShortcutTest, ACombinationAnotherProgramHoldsFailsToRegister) {
  OtherProgram other;
  ASSERT_TRUE(other.grab(XK_k, ControlMask | Mod1Mask));
  // The free combination comes first, so a registration that worked through the list and stopped
  // at the taken one would leave Ctrl+Alt+J behind.
  const Outcome o =
      call(registry_, "global-shortcut:register", {{"shortcuts", {"Ctrl+Alt+J", "Ctrl+Alt+K"}}}, page_);
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, "The shortcut Ctrl+Alt+K is already taken by another program");
  // All or nothing: the free one of the same call is not kept either.
  EXPECT_EQ(call(registry_, "global-shortcut:is_registered", {{"shortcut", "Ctrl+Alt+J"}}).value, false);
  // Asks the X server itself: this grab succeeds only if the facility gave up its own, which
  // is_registered alone would not prove.
  EXPECT_TRUE(other.grab(XK_j, ControlMask | Mod1Mask));
  other.ungrab(XK_j, ControlMask | Mod1Mask);
  other.ungrab(XK_k, ControlMask | Mod1Mask);
}

TEST_F(GlobalShortcutTest, UnregisteringAndPageEndReleaseTheGrab) {
  OtherProgram other;
  ASSERT_TRUE(call(registry_, "global-shortcut:register", {{"shortcut", "Super+F7"}}, page_).ok);
  // Mod4Mask is the usual bit for Super. The refusal shows that a real grab stands behind the
  // registration.
  EXPECT_FALSE(other.grab(XK_F7, Mod4Mask));
  const Outcome again = call(registry_, "global-shortcut:register", {{"shortcut", "super+f7"}}, page_);
  EXPECT_EQ(again.error, "The shortcut super+f7 is already registered");

  ASSERT_TRUE(call(registry_, "global-shortcut:unregister_all", Json::object()).ok);
  EXPECT_TRUE(other.grab(XK_F7, Mod4Mask));
  other.ungrab(XK_F7, Mod4Mask);

  ASSERT_TRUE(call(registry_, "global-shortcut:register", {{"shortcut", "Super+F7"}}, page_).ok);
  registry_.page_closed(CallContext{"main", 2});  // another page: keeps it
  EXPECT_EQ(call(registry_, "global-shortcut:is_registered", {{"shortcut", "Super+F7"}}).value, true);
  // The label and the number together identify a page: {"main", 2} above left the shortcut alone,
  // {"main", 1} releases it.
  registry_.page_closed(page_);
  EXPECT_EQ(call(registry_, "global-shortcut:is_registered", {{"shortcut", "Super+F7"}}).value, false);
  EXPECT_TRUE(other.grab(XK_F7, Mod4Mask));
  other.ungrab(XK_F7, Mod4Mask);
}

TEST_F(GlobalShortcutTest, BadAcceleratorsAreRefusedBeforeAnyGrab) {
  // Ctrl+F9 is valid and comes first, yet it must not stay registered when a later entry cannot be
  // parsed.
  const Outcome o = call(registry_, "global-shortcut:register", {{"shortcuts", {"Ctrl+F9", "Ctrl+Nope"}}}, page_);
  EXPECT_EQ(o.error, "invalid accelerator \"Ctrl+Nope\": unknown key \"Nope\"");
  EXPECT_EQ(call(registry_, "global-shortcut:is_registered", {{"shortcut", "Ctrl+F9"}}).value, false);
}

#endif  // ORVALIX_WITH_X11

}  // namespace
}  // namespace orvalix::shell::gtk
