#pragma once
// Our web-view shell on GTK 3 + WebKitGTK 4.1. No GTK type crosses this
// header, so the host reads as plain C++.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/builtin_config.hpp"
#include "shell/bridge.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell::gtk {

struct WindowOptions {
  std::string label;
  std::string url;  // page path with query, e.g. "index.html?thread=…"
  std::string title;
  double width = 800, height = 600;
  double min_width = 0, min_height = 0;
  // Where the window's top-left corner goes on the screen; without it the
  // window manager places the window.
  std::optional<int> x, y;
  bool decorations = true;
  bool visible = true;
};

// A rectangle of the screen, in screen pixels.
struct ScreenArea {
  int x = 0, y = 0, width = 0, height = 0;
};

struct TrayItem {
  std::string id, label;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::vector<TrayItem> menu;
  bool menu_on_left_click = false;
  std::function<void(std::string_view item_id)> on_menu;
  std::function<void()> on_double_click;
};

class Shell {
 public:
  struct Options {
    const config::BuiltInConfig* config = nullptr;
    std::vector<std::string> args;  // the process's launch arguments, program path first
    bool allow_automation = false;  // only when the test environment asks for it
  };

  // Initialises GTK and the web context: the asset scheme, the bridge.
  // Throws std::runtime_error when there is no display.
  explicit Shell(Options options);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  FacilityRegistry& facilities();
  void set_dispatcher(CommandDispatcher dispatcher);
  // Return true to cancel the close (the window stays, usually hidden).
  void set_close_handler(std::function<bool(std::string_view label)> handler);

  // Windows. Creating a label that exists fails with a text.
  void create_window(const WindowOptions& options);
  bool window_exists(std::string_view label) const;
  std::vector<std::string> window_labels() const;
  void show(std::string_view label);
  void hide(std::string_view label);
  void focus(std::string_view label);
  void unminimize(std::string_view label);
  void minimize(std::string_view label);
  void toggle_maximize(std::string_view label);
  bool is_maximized(std::string_view label) const;
  bool is_visible(std::string_view label) const;
  void close(std::string_view label);
  void start_dragging(std::string_view label);
  void set_decorations(std::string_view label, bool on);
  void set_icon_rgba(std::string_view label, const unsigned char* rgba, int size);
  std::optional<std::string> title(std::string_view label) const;
  // The work area (the monitor less panels and docks) of the monitor that
  // holds the window `label`; of the primary monitor when there is no such
  // window; none without a monitor.
  std::optional<ScreenArea> monitor_workarea(std::string_view label) const;
  void open_devtools(std::string_view label);

  // Events to pages: every page, or the pages of one window.
  void emit(std::string_view event, const Json& payload);
  void emit_to(std::string_view label, std::string_view event, const Json& payload);

  // Tray icons, kept by id for the life of the process.
  void create_tray(TrayOptions options);
  bool has_tray(std::string_view id) const;
  void set_tray_tooltip(std::string_view id, std::string_view tooltip);

  // Badge count on the launcher (Unity LauncherEntry on the session bus).
  void set_badge_count(std::optional<long long> count);

  // Watches a file descriptor on the main loop (single-instance socket).
  void watch_fd(int fd, std::function<void()> on_readable);
  // Runs `task` on the main thread (from any thread).
  void post(std::function<void()> task);

  // Runs the event loop until exit() and returns the code asked for.
  int run(std::function<void()> on_started);
  void exit(int code);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvalix::shell::gtk
