// Window, tray and second-launch handlers. Every window call is best-effort:
// a missing window is skipped, a failing call ignored.
#include "lib/host.hpp"

namespace orvalix::host {

namespace {
constexpr std::string_view kMain = "main";

void bring_forward(shell::gtk::Shell& shell) {
  if (!shell.window_exists(kMain)) return;
  shell.show(kMain);
  shell.focus(kMain);
}
}  // namespace

bool on_main_close_requested(HostState& host, std::string_view label) {
  if (label != kMain) return false;
  host.shell.hide(kMain);
  return true;
}

void on_tray_menu(HostState& host, std::string_view item_id) {
  if (item_id == "quit") {
    host.shell.exit(0);
  } else if (item_id == "show") {
    bring_forward(host.shell);
  } else if (item_id == "check_mail") {
    if (host.shell.window_exists(kMain)) host.shell.emit("tray-check-mail", nullptr);
  }
}

void on_tray_double_click(HostState& host) { bring_forward(host.shell); }

void on_second_instance(HostState& host, const std::vector<std::string>& args) {
  if (host.shell.window_exists(kMain)) {
    host.shell.show(kMain);
    host.shell.focus(kMain);
    host.shell.unminimize(kMain);
  }
  // Mail links reach a running instance as the arguments of a second launch;
  // the page opens the composer from this one event.
  host.shell.emit("single-instance-args", args);
}

bool launched_hidden(const std::vector<std::string>& args) {
  for (const std::string& a : args)
    if (a == "--hidden") return true;
  return false;
}

}  // namespace orvalix::host
