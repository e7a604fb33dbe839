/*
 * Answers the pages' questions about the program and the system, and sets up the environment that
 * the facilities share. The app and os answers are worked out once at registration and repeated on
 * each call. make_desktop_environment fills the folders first, then creates the file scope from
 * them, and lends the scope and the held values to the environment as plain pointers.
 * register_headless_facilities then registers the facilities with such an environment.
 */
#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "shell/facilities/facilities.hpp"

#include <glib.h>

#include <filesystem>

#include "shell/facilities/autostart.hpp"
#include "shell/facilities/fs.hpp"
#include "shell/facilities/http.hpp"
#include "shell/facilities/opener.hpp"
#include "shell/facilities/path.hpp"
#include "shell/facilities/sql.hpp"
#include "shell/facilities/updater.hpp"
#include "shell/fs_scope.hpp"
#include "shell/held_values.hpp"

namespace orvalix::shell {

namespace {

// The value is captured at registration and the call's arguments are ignored, so a later change,
// for instance of the locale variables, does not show in the answer.
FacilityCommand constant(Json value) {
  return [value = std::move(value)](const CallContext&, const Json&, Reply reply) { reply(Outcome::success(value)); };
}

std::string kernel_release() {
  utsname u{};
  if (uname(&u) != 0) return "unknown";
  return u.release;
}

std::string locale_tag() {
  // LANG=de_DE.UTF-8 → "de-DE"; unset or C/POSIX → "en-US".
  const char* lang = std::getenv("LC_ALL");
  // An empty LC_ALL counts as unset, and LANG is asked instead.
  if (lang == nullptr || *lang == '\0') lang = std::getenv("LANG");
  std::string tag = lang == nullptr ? "" : lang;
  // Cuts off the character set and the modifier: "de_DE@euro" becomes "de_DE", and "C.UTF-8"
  // becomes "C", which then counts as no locale. Without either mark the whole text stays.
  tag = tag.substr(0, tag.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return "en-US";
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

}  // namespace

std::string_view os_platform() { return "linux"; }

// Decided when the program is compiled, so it names the architecture of the build and does not ask
// the running machine.
std::string_view os_arch() {
#if defined(__x86_64__)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}

void register_app_facility(FacilityRegistry& registry, const config::BuiltInConfig& config) {
  registry.add("app", "name", constant(std::string(config.product_name)));
  registry.add("app", "version", constant(std::string(config.version_text)));
  // The shell is built with the program, so its version is the program's.
  registry.add("app", "shell_version", constant(std::string(config.version_text)));
  registry.add("app", "identifier", constant(std::string(config.identifier)));
  registry.add("app", "bundle_type", constant(nullptr));
}

void register_os_facility(FacilityRegistry& registry) {
  registry.add("os", "platform", constant(std::string(os_platform())));
  registry.add("os", "arch", constant(std::string(os_arch())));
  registry.add("os", "family", constant("unix"));
  registry.add("os", "os_type", constant("linux"));
  registry.add("os", "exe_extension", constant(""));
  registry.add("os", "version", constant(kernel_release()));
  registry.add("os", "locale", constant(locale_tag()));
}

// Defaulted here, where fs_scope.hpp and held_values.hpp are included, so that the types behind
// scope and held are complete when their owners are moved or destroyed.
DesktopEnvironment::DesktopEnvironment() = default;
DesktopEnvironment::DesktopEnvironment(DesktopEnvironment&&) noexcept = default;
DesktopEnvironment::~DesktopEnvironment() = default;

namespace {

// Tries the environment variable, then GLib's user folder, then a fixed name below the home
// folder. The first two count only as absolute paths, so a relative value is passed over. The
// folder may not exist.
std::filesystem::path user_folder(const char* variable, GUserDirectory directory, const char* below_home) {
  if (const char* v = std::getenv(variable); v != nullptr && *v == '/') return v;
  if (const char* special = g_get_user_special_dir(directory); special != nullptr && *special == '/') {
    // Without a user-dirs file GLib answers the home folder itself, which is
    // no documents folder.
    if (std::filesystem::path(special) != std::filesystem::path(g_get_home_dir())) return special;
  }
  return std::filesystem::path(g_get_home_dir()) / below_home;
}

}  // namespace

DesktopEnvironment make_desktop_environment(const config::BuiltInConfig& config) {
  DesktopEnvironment desktop;
  FacilityEnvironment& env = desktop.env;
  // Only the address is kept, so the configuration must outlive the returned environment.
  env.config = &config;
  env.data_folder = std::filesystem::path(g_get_user_data_dir()) / std::string(config.identifier);
  env.documents_folder = user_folder("XDG_DOCUMENTS_DIR", G_USER_DIRECTORY_DOCUMENTS, "Documents");
  env.downloads_folder = user_folder("XDG_DOWNLOAD_DIR", G_USER_DIRECTORY_DOWNLOAD, "Downloads");
  // The record of picked folders stays out of the data folder, which every
  // page may write.
  const auto state = std::filesystem::path(g_get_user_state_dir()) / std::string(config.identifier);
  desktop.scope =
      std::make_unique<FsScope>(FsScope::Folders{env.data_folder, env.documents_folder, env.downloads_folder, state});
  // These pointers lead to objects on the heap, so they stay valid when desktop is moved to the
  // caller, but only as long as the DesktopEnvironment owning them lives.
  env.fs_scope = desktop.scope.get();
  desktop.held = std::make_unique<HeldValues>();
  env.held = desktop.held.get();
  return desktop;
}

void register_headless_facilities(FacilityRegistry& registry, const FacilityEnvironment& env) {
  // Throws when env.config is null. As it runs first, the dereference for the app facility at the
  // end is never reached with a null pointer.
  register_autostart_facility(registry, env);
  register_sql_facility(registry, env);
  register_opener_facility(registry);
  register_fs_facility(registry, env);
  register_path_facility(registry, env);
  register_http_facility(registry, env);
  register_updater_facility(registry, env);
  register_os_facility(registry);
  register_app_facility(registry, *env.config);
}

}  // namespace orvalix::shell
