#include <sys/utsname.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "shell/facilities/facilities.hpp"

namespace orvalix::shell {

namespace {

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
  if (lang == nullptr || *lang == '\0') lang = std::getenv("LANG");
  std::string tag = lang == nullptr ? "" : lang;
  tag = tag.substr(0, tag.find_first_of(".@"));
  if (tag.empty() || tag == "C" || tag == "POSIX") return "en-US";
  for (char& c : tag)
    if (c == '_') c = '-';
  return tag;
}

}  // namespace

std::string_view os_platform() { return "linux"; }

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

void register_headless_facilities(FacilityRegistry& registry, const config::BuiltInConfig& config) {
  register_app_facility(registry, config);
  register_os_facility(registry);
}

}  // namespace orvalix::shell
