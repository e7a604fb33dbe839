#include "config/builtin_config.hpp"

#include "config/default_icon.hpp"

namespace orvalix::config {

namespace {

constexpr std::string_view kVersionText = "0.4.21";

constexpr int parse_number(std::string_view text, std::size_t& pos) {
  int value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') value = value * 10 + (text[pos++] - '0');
  return value;
}

constexpr Version parse_version(std::string_view text) {
  std::size_t pos = 0;
  Version v{};
  v.major = parse_number(text, pos);
  ++pos;  // '.'
  v.minor = parse_number(text, pos);
  ++pos;
  v.patch = parse_number(text, pos);
  return v;
}

constexpr Version kVersion = parse_version(kVersionText);
static_assert(kVersion.major == 0 && kVersion.minor == 4 && kVersion.patch == 21);

// Pages load code only from the program; they read the program's own assets
// (the PDF preview's fonts and decoders), talk to loopback (local model
// servers among them) and to the services the features address; images come
// from the program, data URLs, the avatar service and the mail provider's
// photo hosts.
constexpr std::string_view kPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "connect-src 'self' http://localhost http://localhost:* http://127.0.0.1 http://127.0.0.1:* "
    "http://localhost:11434 http://localhost:1234 http://127.0.0.1:11434 http://127.0.0.1:1234 "
    "https://www.googleapis.com https://gmail.googleapis.com https://oauth2.googleapis.com "
    "https://login.microsoftonline.com https://graph.microsoft.com "
    "https://api.login.yahoo.com "
    "https://api.anthropic.com https://api.openai.com https://generativelanguage.googleapis.com "
    "https://models.github.ai "
    "https://www.gravatar.com "
    "https://*.amazonaws.com https://*.r2.cloudflarestorage.com; "
    "img-src 'self' data: https://www.gravatar.com https://lh3.googleusercontent.com "
    "https://*.googleusercontent.com; "
    "font-src 'self' data:; "
    "frame-src 'self'";

// A minisign public-key file (comment line with the key id, then the key),
// as standard base64. It only verifies signatures.
constexpr std::string_view kUpdaterPublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNTQyMkZGQjEyNjVDM0UyRgpSV1F2UGx3bXNmOGlWTkgwdG1UcCtML3RUbDRh"
    "dlZXK0hwdmpkVVMzaFRFdnUxYXZTSjFoaHNVYgo=";
static_assert(kUpdaterPublicKey.size() == 152);

// Read by each facility when the shell registers it.
nlohmann::json facility_settings() {
  auto settings = nlohmann::json::parse(R"({
    "sql": {"preload": ["sqlite:tamsel.db"]},
    "deep-link": {"desktop": {"schemes": ["mailto"]}, "mobile": []},
    "updater": {"endpoints": []}
  })");
  settings["updater"]["pubkey"] = std::string(kUpdaterPublicKey);
  return settings;
}

}  // namespace

BuiltInConfig build_config() {
  BuiltInConfig c{};
  c.product_name = kProductName;
  c.version_text = kVersionText;
  c.version = kVersion;
  c.identifier = kIdentifier;
  c.package = Package{
      .name = "Orvalix",
      .version = kVersionText,
      .description = "Orvalix Desktop Email Client",
      .package_name = "orvalix",
      .authors = "Orvalix developers",
  };
  c.main_window = WindowConfig{
      .label = "main",
      .url = "index.html",
      .title = "Orvalix",
      .width = 1200.0,
      .height = 800.0,
      .min_width = 800.0,
      .min_height = 600.0,
      // Drops reach the page's own handlers (threads onto labels, files into the composer).
      .file_drop_enabled = false,
      // The set-up step turns the native frame off at run time.
      .decorations = true,
  };
  c.content_security_policy = kPolicy;
  c.facility_settings = facility_settings();
  c.assets = &shell::embedded_assets();
  c.default_icon_rgba = kDefaultIconRgba.data();
  c.default_icon_size = kDefaultIconSize;
  return c;
}

}  // namespace orvalix::config
