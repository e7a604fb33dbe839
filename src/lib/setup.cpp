/*
 * Finishes start-up once run() has created the main window: logging first, then the icon, the tray
 * and the start-up visibility. An exception from setup_app reaches run(), which ends the process
 * with its text.
 */
#include <glib.h>

#include <filesystem>
#include <stdexcept>

#include "lib/host.hpp"
#include "base/log.hpp"

namespace orvalix::host {

// The SQL bridge's statement logger: only warnings and errors are kept.
inline constexpr std::string_view kSqlStatementTarget = "orvalix::sql::query";

// Identifier "a.b" under a data directory of /home/u/.local/share gives /home/u/.local/share/a.b;
// the path is only composed, not created.
std::string data_folder(const config::BuiltInConfig& config) {
  return (std::filesystem::path(g_get_user_data_dir()) / std::string(config.identifier)).string();
}

std::string log_file(const config::BuiltInConfig& config) {
  return (std::filesystem::path(data_folder(config)) / "logs" / (std::string(config.product_name) + ".log")).string();
}

void setup_app(HostState& host) {
  log::Config logging;
  logging.file = log_file(host.config);
  logging.level = log::Level::Info;
  logging.target_levels = {{std::string(kSqlStatementTarget), log::Level::Warn}};
  log::install(log::Logger::open(logging));

  if (host.config.default_icon_rgba == nullptr)
    throw std::runtime_error("the application needs a default window icon in its bundle configuration");
  constexpr std::string_view kMain = "main";
  if (host.shell.window_exists(kMain))
    host.shell.set_icon_rgba(kMain, host.config.default_icon_rgba, host.config.default_icon_size);

  shell::gtk::TrayOptions tray;
  tray.id = "main-tray";
  tray.tooltip = "Orvalix";
  tray.menu = {{"show", "Show Orvalix"}, {"check_mail", "Check for Mail"}, {"quit", "Quit"}};
  tray.menu_on_left_click = false;
  // Both callbacks keep a reference to host, so it must outlive the tray; run() holds it in its
  // own frame until the process exits.
  tray.on_menu = [&host](std::string_view id) { on_tray_menu(host, id); };
  tray.on_double_click = [&host] { on_tray_double_click(host); };
  host.shell.create_tray(std::move(tray));

  if (host.shell.window_exists(kMain)) host.shell.set_decorations(kMain, false);
  if (launched_hidden(host.args)) {
    // WindowChores keeps the main window hidden on such a start too, when the page later asks to
    // close the splash screen.
    host.shell.hide(kMain);
    host.shell.close("splashscreen");
  }
  log::write("app_lib", log::Level::Info, "Orvalix started");
}

}  // namespace orvalix::host
