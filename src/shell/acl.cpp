/*
 * Decides whether a page may call a facility command, from the calling window's label, the page's
 * origin and a fixed table of grants. The grant lists are flattened once into sorted
 * "facility:command" strings, and the checks then search these. A command is refused unless it is
 * listed, and commands in the second list are additionally tied to one window label. Window labels
 * are compared with glob patterns, command names exactly.
 */
#include "shell/acl.hpp"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace orvalix::shell {

bool label_matches(std::string_view pattern, std::string_view label) {
  // Greedy glob with one back-track point: the last "*" seen absorbs one more
  // character whenever the literal part after it fails to match.
  std::size_t p = 0, l = 0;
  std::size_t star = std::string_view::npos, star_l = 0;
  while (l < label.size()) {
    // The star is tested before the literal comparison, so a "*" in the pattern stays a wildcard
    // even where the label itself holds a "*".
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_l = l;
    } else if (p < pattern.size() && pattern[p] == label[l]) {
      ++p;
      ++l;
    } else if (star != std::string_view::npos) {
      // Matching resumes from star_l, not from l, so characters already matched are tried again.
      // For "a*bc" on "abbc", the "b" at 1 matches, "c" fails against the "b" at 2, and the retry
      // from 2 matches "bc" to the end.
      p = star + 1;
      l = ++star_l;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The label is used up here, and leftover stars have matched nothing. "compose-*" therefore
  // accepts "compose-", but for "compose" the pattern stops at its "-" and the result is false.
  return p == pattern.size();
}

namespace {

struct FacilityGrant {
  std::string_view facility;
  // An initializer_list does not own its elements. They live long enough here because the tables
  // below initialise the lists in place at namespace scope.
  std::initializer_list<std::string_view> commands;
};

// What the pages' scripts may ask of the shell; everything else is refused.
// Among the refused: the window commands to hide, unminimise, maximise or
// unmaximise explicitly, resize, move, centre and retitle, and forwarding page
// log records to the native log.
const FacilityGrant kGrants[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version",
             "shell_version", "webview_version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"deep-link", {"get_current"}},
    {"dialog", {"ask", "confirm", "message", "open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"fs", {"copy_file", "create", "exists", "fstat", "ftruncate", "lstat", "mkdir", "open", "read",
            "read_dir", "read_file", "read_text_file", "read_text_file_lines", "read_text_file_lines_next",
            "remove", "rename", "seek", "stat", "truncate", "unwatch", "watch", "write", "write_file",
            "write_text_file"}},
    {"global-shortcut", {"is_registered", "register", "unregister", "unregister_all"}},
    {"http", {"fetch", "fetch_cancel", "fetch_cancel_body", "fetch_read_body", "fetch_send"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
              "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
              "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp",
              "set_checked", "set_enabled", "set_icon", "set_text", "text"}},
    {"notification", {"batch", "cancel", "check_permissions", "create_channel", "delete_channel",
                      "get_active", "get_pending", "is_permission_granted", "list_channels", "notify",
                      "permission_state", "register_action_types", "register_listener", "remove_active",
                      "request_permission", "show"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"os", {"arch", "exe_extension", "family", "locale", "os_type", "platform", "version"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve",
              "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"sql", {"close", "execute", "load", "release_held", "select"}},
    {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
              "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
              "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"create_webview_window", "get_all_webviews", "internal_toggle_devtools",
                 "webview_position", "webview_size"}},
    {"window", {"available_monitors", "close", "current_monitor", "cursor_position", "get_all_windows",
                "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top",
                "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
                "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable",
                "is_visible", "minimize", "monitor_from_point", "outer_position", "outer_size",
                "primary_monitor", "scale_factor", "set_badge_count", "set_focus", "show",
                "start_dragging", "theme", "title", "toggle_maximize"}},
};

// Granted to the window "main" alone: archives are written and read by its
// backup pages, and their handles hold keys.
const FacilityGrant kMainWindowGrants[] = {
    {"archive", {"abort", "add_entry", "add_imap_messages", "add_index", "add_message", "append_imap", "close",
                 "copy_messages", "create", "finish", "open", "open_bytes", "parse_message", "read_checksums", "read_entry",
                 "read_index", "sha256_file", "verify"}},
};

std::string full_name(std::string_view facility, std::string_view command) {
  std::string name;
  name.reserve(facility.size() + 1 + command.size());
  name += facility;
  name += ':';
  name += command;
  return name;
}

}  // namespace

// The first call builds the table, once even if several threads arrive together. It is const
// afterwards, so lookups need no lock.
const Capabilities& Capabilities::builtin() {
  static const Capabilities table = [] {
    Capabilities c;
    c.windows_ = {"main", "splashscreen", "compose-*", "thread-*"};
    for (const auto& grant : kGrants) {
      for (const auto command : grant.commands) c.granted_.push_back(full_name(grant.facility, command));
    }
    for (const auto& grant : kMainWindowGrants) {
      for (const auto command : grant.commands) {
        // These commands go into both lists: granted_ is what permits them at all, and main_only_
        // merely narrows that. With the first entry left out even "main" would be refused; without
        // the second, any accepted window could call them.
        c.granted_.push_back(full_name(grant.facility, command));
        c.main_only_.push_back(full_name(grant.facility, command));
      }
    }
    // Sorting has to follow the last push_back, because the lookups are binary searches. granted_
    // must also be sorted before std::unique, which removes only neighbouring duplicates.
    std::sort(c.main_only_.begin(), c.main_only_.end());
    std::sort(c.granted_.begin(), c.granted_.end());
    c.granted_.erase(std::unique(c.granted_.begin(), c.granted_.end()), c.granted_.end());
    return c;
  }();
  return table;
}

// Consults the grant list alone, with no regard to window or origin: ("archive", "open") gives
// true whoever asks. Use allows() to decide whether a call may run.
bool Capabilities::is_granted(std::string_view facility, std::string_view command) const {
  const std::string name = full_name(facility, command);
  return std::binary_search(granted_.begin(), granted_.end(), name);
}

bool Capabilities::window_allowed(std::string_view label) const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [&](const std::string& pattern) { return label_matches(pattern, label); });
}

bool Capabilities::allows(std::string_view full_command, std::string_view label, bool own_origin) const {
  if (!own_origin || !window_allowed(label)) return false;
  const auto colon = full_command.find(':');
  if (colon == std::string_view::npos) return false;  // not a facility command
  // For "archive:open" from "compose-1" the label pattern has passed, but the name is found here
  // and the call is refused; from "main" it goes on to the search below. std::less<> compares the
  // stored strings with the view directly, without building a temporary string.
  if (std::binary_search(main_only_.begin(), main_only_.end(), full_command, std::less<>{}) && label != "main")
    return false;
  return std::binary_search(granted_.begin(), granted_.end(), full_command, std::less<>{});
}

}  // namespace orvalix::shell
