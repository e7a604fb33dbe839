#pragma once
// What the facilities get from the host that registers them.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/builtin_config.hpp"
#include "shell/call_context.hpp"

namespace orvalix::shell {

class FsScope;     // shell/fs_scope.hpp
class HeldValues;  // shell/held_values.hpp

struct FacilityEnvironment {
  const config::BuiltInConfig* config = nullptr;
  std::filesystem::path data_folder;       // "$APPDATA": $XDG_DATA_HOME/<identifier>
  std::filesystem::path documents_folder;  // XDG documents folder
  std::filesystem::path downloads_folder;  // XDG downloads folder
  FsScope* fs_scope = nullptr;             // shared by "fs" and "dialog"
  // Filled by the commands that hold what they fetched, read by "sql".
  HeldValues* held = nullptr;
  // Events to pages: to every page, or to the pages of one window.
  std::function<void(std::string_view event, const Json& payload)> emit;
  std::function<void(std::string_view label, std::string_view event, const Json& payload)> emit_to;
  // Set by the test host only, never by the program: requests of the "http"
  // facility to one of these origins go to the paired base instead, so page
  // tests reach loopback fakes of outside services through the services'
  // real addresses. Pages cannot change it.
  std::vector<std::pair<std::string, std::string>> http_test_origins;
  // Also the test host's only: "HOST:PORT:CONNECT-HOST:CONNECT-PORT" entries
  // that send a named host's connections to a loopback fake while the URL,
  // the Host header and the certificate check keep the real name, and the
  // test CA that fake's certificate is checked against instead of the
  // system's trust store.
  std::vector<std::string> http_test_connect_to;
  std::string http_test_ca_file;
};

}  // namespace orvalix::shell
