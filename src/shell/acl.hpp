#pragma once
// The capability table: which facility commands pages may call, from which
// windows (a few only from "main"); and the scopes the facilities check (URLs, paths).
#include <string>
#include <string_view>
#include <vector>

namespace orvalix::shell {

// "*" matches any run of characters (also empty); everything else literally.
bool label_matches(std::string_view pattern, std::string_view label);

class Capabilities {
 public:
  // The program's one capability (windows "main", "splashscreen", "compose-*",
  // "thread-*"; 184 granted facility commands, the archive ones to "main" only).
  static const Capabilities& builtin();

  bool is_granted(std::string_view facility, std::string_view command) const;
  bool window_allowed(std::string_view label) const;

  // Full check for a facility command "facility:command" from a page:
  // own origin, label pattern, granted command.
  bool allows(std::string_view full_command, std::string_view label, bool own_origin) const;

  const std::vector<std::string>& window_patterns() const { return windows_; }

 private:
  std::vector<std::string> windows_;
  std::vector<std::string> granted_;  // "facility:command", sorted
  std::vector<std::string> main_only_;  // of those, the ones only the window "main" may call
};

}  // namespace orvalix::shell
