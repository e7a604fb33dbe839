#pragma once
// The "autostart" facility: launch at login through an XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<identifier>.desktop (~/.config when the
// variable is unset or not absolute), that starts our executable with
// "--hidden".
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shell/facilities/environment.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

// One argument of an Exec key, quoted as desktop entries want: always in
// double quotes, with `"`, "`", "$" and "\" backslash-escaped inside them,
// "%" doubled (field codes), and then the value-level escapes (\\, \n, \t, \r)
// applied on top.
std::string desktop_exec_argument(std::string_view argument);

// A string value of a desktop entry: backslash, newline, tab and carriage
// return escaped.
std::string desktop_string_value(std::string_view text);

// The entry's text.
std::string autostart_entry_text(std::string_view name, const std::filesystem::path& executable,
                                 const std::vector<std::string>& arguments);

// Whether an entry's text leaves the entry active: the desktop's own settings
// switch entries off with Hidden=true or X-GNOME-Autostart-enabled=false
// instead of deleting them.
bool autostart_entry_active(std::string_view text);

class AutostartEntry {
 public:
  AutostartEntry(std::string identifier, std::string name, std::filesystem::path executable,
                 std::vector<std::string> arguments);

  // The entry's file for the current XDG_CONFIG_HOME (read on every call).
  std::filesystem::path file() const;
  bool is_enabled() const;
  // Writes the entry (0600, folder 0700 when created). Throws with a text.
  void enable() const;
  // Removes the entry; an absent entry is not an error.
  void disable() const;

 private:
  std::string identifier_;
  std::string name_;
  std::filesystem::path executable_;
  std::vector<std::string> arguments_;
};

// Commands: is_enabled, enable, disable; the executable is this process's own.
void register_autostart_facility(FacilityRegistry& registry, const FacilityEnvironment& env);
void register_autostart_facility(FacilityRegistry& registry, AutostartEntry entry);

}  // namespace orvalix::shell
