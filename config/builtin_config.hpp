#pragma once
// The built-in configuration: fixed at build time, read-only at run time.
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/embedded_assets.hpp"

namespace orvalix::config {

struct Version {
  int major, minor, patch;
};

struct WindowConfig {
  std::string_view label;
  std::string_view url;  // embedded page key
  std::string_view title;
  double width, height, min_width, min_height;
  bool file_drop_enabled;
  bool decorations;
};

struct Package {
  std::string_view name, version, description, package_name, authors;
};

struct BuiltInConfig {
  std::string_view product_name;
  std::string_view version_text;
  Version version;
  std::string_view identifier;
  Package package;
  WindowConfig main_window;
  std::string_view content_security_policy;
  nlohmann::json facility_settings;  // keyed by facility name
  const shell::EmbeddedAssetTable* assets;
  // 16×16 RGBA default window icon, 1024 bytes.
  const unsigned char* default_icon_rgba;
  int default_icon_size;
};

// Built on the configuration thread (it constructs the large constant tables).
BuiltInConfig build_config();

inline constexpr std::string_view kIdentifier = "com.orvalix.orvalix";
inline constexpr std::string_view kProductName = "Orvalix";

}  // namespace orvalix::config
