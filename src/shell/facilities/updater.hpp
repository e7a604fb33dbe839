#pragma once
// The "updater" facility and "resources:close".
//
//   updater:check {headers?, timeout? (ms), target?}
//       → null, or {rid, currentVersion, version, date, body, rawJson} for a
//         release newer than this program; the rid names the update handle.
//   updater:download {rid}             → null; the package is fetched and its
//                                        minisign signature checked
//   updater:install {rid}              → path of the verified package
//   updater:download_and_install {rid} → the same path
//   resources:close {rid}              → null; forgets the handle
//
// Installing writes the verified package into "<data folder>/updates" and
// reports where; nothing downloaded is ever run. A package is kept only after
// its signature verified with the configured key.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/facilities/environment.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

inline constexpr const char* kNoEndpointsText = "Updater does not have any endpoints set.";

struct UpdaterSettings {
  std::vector<std::string> endpoints;
  std::string pubkey;  // base64 of a minisign public-key file
  std::string current_version;
  std::filesystem::path updates_folder;

  // From the built-in configuration's "updater" settings.
  static UpdaterSettings from_config(const FacilityEnvironment& env);
  // For the test host only: ORVALIX_TEST_UPDATER_ENDPOINTS (a JSON array) and
  // ORVALIX_TEST_UPDATER_PUBKEY replace the configured endpoints and key, so
  // tests can serve and sign their own releases. The program never reads them.
  UpdaterSettings with_test_overrides() &&;
};

void register_updater_facility(FacilityRegistry& registry, const FacilityEnvironment& env);
void register_updater_facility(FacilityRegistry& registry, UpdaterSettings settings);

}  // namespace orvalix::shell
