#pragma once
// The "notification" facility: desktop notifications through the session's
// org.freedesktop.Notifications service, with action buttons. An action or a
// click on a notification reaches the window that raised it as the event
// kNotificationActionEvent with {id, actionId, extra}: `id` and `extra` are
// those of THAT notification, so the page acts on its thread, not on the
// latest one.
#include <string>
#include <string_view>
#include <vector>

#include "shell/facilities/environment.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

inline constexpr std::string_view kNotificationActionEvent = "notification-action";

// The action id a server reports for a click on the notification itself.
inline constexpr std::string_view kNotificationDefaultAction = "default";

struct NotificationAction {
  std::string id;
  std::string title;
};

// The body as sent to a server. The pages' texts are plain text; a server that
// announces "body-markup" reads the body as markup, so for it "&", "<" and ">"
// become entities (a subject such as "<b>Sale</b> & more" must show as typed).
std::string notification_body(std::string_view text, bool server_reads_markup);

// The D-Bus action list: key and label pairs, flattened. "default" comes first,
// so a click on the notification is reported even when it has no buttons.
std::vector<std::string> notification_action_list(const std::vector<NotificationAction>& actions);

struct NotificationOptions {
  std::string app_name;       // shown by the server; the product name
  std::string desktop_entry;  // the "desktop-entry" hint: the identifier
  std::string bus_address;    // empty: the session bus; tests pass a private bus
};

// Commands: is_permission_granted, request_permission, permission_state,
// check_permissions, register_action_types, notify, register_listener,
// get_active, remove_active, cancel, get_pending.
// Without a session bus, notify fails with a text that says so.
void register_notification_facility(FacilityRegistry& registry, const FacilityEnvironment& env);
void register_notification_facility(FacilityRegistry& registry, const FacilityEnvironment& env,
                                    NotificationOptions options);

}  // namespace orvalix::shell
