// The "http" and "updater" facilities of the test host. The updater takes its
// endpoints and key from the test's environment when given, so page tests
// can serve and sign releases of their own on loopback.
#include "network_facilities.hpp"

#include <glib.h>

#include "shell/facilities/http.hpp"
#include "shell/facilities/updater.hpp"

namespace orvalix::testhost {

void register_network_facilities(shell::FacilityRegistry& registry, const config::BuiltInConfig& config) {
  shell::FacilityEnvironment env;
  env.config = &config;
  // As the program has it: $XDG_DATA_HOME/<identifier>; tests point XDG_DATA_HOME elsewhere.
  env.data_folder = std::filesystem::path(g_get_user_data_dir()) / std::string(config.identifier);
  shell::register_http_facility(registry, env);
  shell::register_updater_facility(registry, shell::UpdaterSettings::from_config(env).with_test_overrides());
}

}  // namespace orvalix::testhost
