#include "lib/deep_link.hpp"

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/facilities/autostart.hpp"

namespace orvalix::host {

namespace {

std::vector<std::string> link_schemes(const config::BuiltInConfig& config) {
  std::vector<std::string> out;
  const auto& settings = config.facility_settings;
  if (settings.contains("deep-link") && settings["deep-link"].contains("desktop")) {
    for (const auto& s : settings["deep-link"]["desktop"].value("schemes", nlohmann::json::array()))
      if (s.is_string()) out.push_back(s.get<std::string>());
  }
  return out;
}

}  // namespace

std::string desktop_entry_text(const config::BuiltInConfig& config, const std::string& executable) {
  std::ostringstream out;
  out << "[Desktop Entry]\nType=Application\nName=" << config.product_name << "\nComment=" << config.package.description
      << "\nExec=" << shell::desktop_exec_argument(executable) << " %u\nTerminal=false\nCategories=Network;Email;\nStartupWMClass="
      << config.identifier << "\nMimeType=";
  for (const auto& scheme : link_schemes(config)) out << "x-scheme-handler/" << scheme << ';';
  out << "\n";
  return out.str();
}

void register_deep_links(shell::gtk::Shell& shell, const config::BuiltInConfig& config,
                         const std::vector<std::string>& args) {
  std::error_code ec;
  const auto executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const auto folder = std::filesystem::path(g_get_user_data_dir()) / "applications";
    const auto file = folder / (std::string(config.identifier) + ".desktop");
    const std::string text = desktop_entry_text(config, executable.string());
    std::ifstream existing(file);
    std::stringstream current;
    current << existing.rdbuf();
    if (current.str() != text) {
      std::filesystem::create_directories(folder, ec);
      std::ofstream(file, std::ios::trunc) << text;
    }
  }

  // Links the first launch was started with (the running instance gets later
  // ones through "single-instance-args").
  std::vector<std::string> current_links;
  const auto schemes = link_schemes(config);
  for (std::size_t i = 1; i < args.size(); ++i) {
    for (const auto& scheme : schemes)
      if (args[i].rfind(scheme + ":", 0) == 0) current_links.push_back(args[i]);
  }
  shell.facilities().add("deep-link", "get_current",
                         [current_links](const shell::CallContext&, const shell::Json&, shell::Reply reply) {
                           reply(shell::Outcome::success(current_links.empty() ? shell::Json() : shell::Json(current_links)));
                         });
}

}  // namespace orvalix::host
