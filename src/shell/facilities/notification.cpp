/*
 * Shows desktop notifications over D-Bus with asynchronous GIO calls and routes their actions back
 * to the window that raised them. The facility's commands share one NotificationCenter, which
 * connects on the first notify, asks the server for its capabilities, and queues requests until
 * that answer arrives. Each request is answered once the server has accepted or refused it, or
 * when no bus can be reached. Accepted ones are kept in a table under the server's id, which links
 * later signals to the page's own id and extra data. No locks are used, so calls and GIO callbacks
 * must run on the same thread.
 */
#include "shell/facilities/notification.hpp"

#include <gio/gio.h>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>

#include "base/json_read.hpp"

namespace orvalix::shell {

std::string notification_body(std::string_view text, bool server_reads_markup) {
  if (!server_reads_markup) return std::string(text);
  std::string out;
  out.reserve(text.size());
  // Each input character is examined once and the output is never rescanned, so the "&" of a new
  // entity is not escaped again: "a<b & c" becomes "a&lt;b &amp; c".
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

std::vector<std::string> notification_action_list(const std::vector<NotificationAction>& actions) {
  // Servers show the default action's label, if at all, in a menu.
  std::vector<std::string> list{std::string(kNotificationDefaultAction), "Open"};
  // One action {reply, Reply} gives "default", "Open", "reply", "Reply": always an even number of
  // strings, as the protocol reads them in pairs.
  for (const auto& a : actions) {
    // The default pair is already in the list; a second one from the page would repeat the key, so
    // it is skipped together with its title.
    if (a.id == kNotificationDefaultAction) continue;
    list.push_back(a.id);
    list.push_back(a.title);
  }
  return list;
}

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";
constexpr int kCallTimeoutMs = 10000;
// A server that never reports closing must not make the table grow forever.
constexpr std::size_t kRemembered = 256;

// A GIO async completion as a C++ callable that keeps what it captures alive
// until the call ends.
using AsyncDone = std::function<void(GObject* source, GAsyncResult* result)>;

// Moves the callable to the heap and gives up ownership, as GIO carries only a raw pointer. Every
// pointer made here must reach on_async_done, or the callable and its captures leak.
gpointer async_data(AsyncDone done) { return std::make_unique<AsyncDone>(std::move(done)).release(); }

void on_async_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership back, so the callable and the references it captured are freed when this
  // returns. GIO calls a completion once, so nothing is freed twice.
  std::unique_ptr<AsyncDone> done(static_cast<AsyncDone*>(data));
  (*done)(source, result);
}

std::string error_text(GError* error) {
  if (error == nullptr) return "unknown error";
  // Removes the "GDBus.Error:<name>:" prefix that GIO puts before a remote error, changing the
  // error in place, so that users see only the server's message.
  if (g_dbus_error_is_remote_error(error)) g_dbus_error_strip_remote_error(error);
  return error->message;
}

// Frees the error when the completion's scope ends; g_clear_error accepts a null error. Text
// needed later must be copied out first, as error_text does.
struct ErrorGuard {
  GError* error = nullptr;
  ~ErrorGuard() { g_clear_error(&error); }
};

// D-Bus strings must be UTF-8; the pages' JSON already is, but a lone
// surrogate escape can still slip through the JSON reader.
std::string valid_utf8(const std::string& text) {
  // With an explicit length, a NUL inside the text counts as invalid too. That matters because the
  // results are passed on as C strings, which would end there.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  char* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// A notification on its way to the server. It owns the reply, so it must live until the server
// answers or the connection attempt fails.
struct Request {
  std::string label;  // the window that raised it gets its actions
  Json id;
  Json extra;
  std::string title;
  std::string body;
  std::vector<std::string> actions;
  Reply reply;
};

// What remains of a Request after the server has accepted it: enough for get_active and for
// routing an action, without the reply and the buttons.
struct Shown {
  std::string label;
  Json id;
  Json extra;
  std::string title;
  std::string body;
};

// Must be owned by a shared_ptr, since pending calls capture shared_from_this() and keep the
// object alive until they complete. The signal subscriptions hold only a plain pointer and so do
// not extend its life.
class NotificationCenter : public std::enable_shared_from_this<NotificationCenter> {
 public:
  NotificationCenter(FacilityEnvironment env, NotificationOptions options)
      : env_(std::move(env)), options_(std::move(options)) {}

  // The subscriptions carry `this` as their data, so they have to be removed before the object
  // goes.
  ~NotificationCenter() { drop_bus(); }
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  void set_action_type(std::string id, std::vector<NotificationAction> actions) {
    // Registering a type again replaces its whole action list. Notifications already sent keep the
    // buttons they were sent with.
    types_[std::move(id)] = std::move(actions);
  }

  std::vector<std::string> actions_of(const std::string& type_id) const {
    auto it = types_.find(type_id);
    // An unknown type is no error: the notification then has just the default action.
    return notification_action_list(it == types_.end() ? std::vector<NotificationAction>{} : it->second);
  }

  Json next_id() { return Json(next_id_++); }

  void notify(Request request) {
    // A lost connection is noticed here, at the next notification. drop_bus returns the state to
    // Disconnected, so this same request then starts a new connection.
    if (bus_ != nullptr && g_dbus_connection_is_closed(bus_)) drop_bus();
    if (state_ == State::Ready) {
      send(std::move(request));
      return;
    }
    waiting_.push_back(std::move(request));
    // Only the first request starts connecting. Three requests raised before the server answers
    // lead to one connection and are sent in the order they came.
    if (state_ == State::Disconnected) connect();
  }

  Json active() const {
    Json list = Json::array();
    // Read from the local table without asking the server; entries come in order of server id, not
    // of the page's id.
    for (const auto& [server_id, shown] : shown_)
      list.push_back({{"id", shown.id}, {"title", shown.title}, {"body", shown.body}, {"extra", shown.extra}});
    return list;
  }

  void close(const Json& id) {
    if (state_ != State::Ready) return;
    for (const auto& [server_id, shown] : shown_) {
      // Page ids need not be unique, so the loop goes on after a match and closes every
      // notification with this id. The comparison is on JSON values: 7 and "7" differ.
      if (shown.id != id) continue;
      // Sent without a completion, so a failure goes unreported. The entry stays in shown_ until
      // the server's NotificationClosed signal removes it.
      g_dbus_connection_call(bus_, kService, kPath, kInterface, "CloseNotification", g_variant_new("(u)", server_id),
                             nullptr, G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, nullptr, nullptr);
    }
  }

 private:
  // Connecting lasts until the capabilities call has ended, so bus_ may already be set in that
  // state. Only in Ready is markup_ settled and sending allowed.
  enum class State { Disconnected, Connecting, Ready };

  void connect() {
    // Set before the asynchronous call, so that further requests queue up instead of opening a
    // second connection.
    state_ = State::Connecting;
    auto self = shared_from_this();
    if (options_.bus_address.empty()) {
      g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_async_done, async_data([self](GObject*, GAsyncResult* result) {
                  ErrorGuard e;
                  GDBusConnection* bus = g_bus_get_finish(result, &e.error);
                  self->connected(bus, e.error);
                }));
    } else {
      // With a plain address GIO must be told that a message bus is at the other end; it then
      // performs the bus's Hello call, without which a bus accepts no other calls.
      const auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
      g_dbus_connection_new_for_address(options_.bus_address.c_str(), flags, nullptr, nullptr, on_async_done,
                                        async_data([self](GObject*, GAsyncResult* result) {
                                          ErrorGuard e;
                                          GDBusConnection* bus = g_dbus_connection_new_for_address_finish(result, &e.error);
                                          self->connected(bus, e.error);
                                        }));
    }
  }

  // Takes over the reference in `bus`, which drop_bus releases; `error` is borrowed and valid only
  // during this call.
  void connected(GDBusConnection* bus, GError* error) {
    if (bus == nullptr) {
      // Reset before the replies go out, so that the next notification tries to connect again.
      state_ = State::Disconnected;
      fail_waiting("Notifications are unavailable: no session bus (" + error_text(error) + ")");
      return;
    }
    bus_ = bus;
    // A session bus that goes away must not take the mail client with it.
    g_dbus_connection_set_exit_on_close(bus_, FALSE);
    action_sub_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kInterface, "ActionInvoked", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    closed_sub_ = g_dbus_connection_signal_subscribe(bus_, nullptr, kInterface, "NotificationClosed", kPath, nullptr,
                                                     G_DBUS_SIGNAL_FLAGS_NONE, on_signal, this, nullptr);
    auto self = shared_from_this();
    // Requests keep waiting during this call, because the body's form depends on the answer. An
    // error or time-out also ends in capabilities(), with null, so the queue is sent on either
    // way.
    g_dbus_connection_call(bus_, kService, kPath, kInterface, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_async_done,
                           async_data([self](GObject* source, GAsyncResult* result) {
                             ErrorGuard e;
                             GVariant* caps = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e.error);
                             self->capabilities(caps);
                             if (caps) g_variant_unref(caps);
                           }));
  }

  void capabilities(GVariant* caps) {
    // Without an answer, assume markup: nearly every server reads it, and an
    // escaped entity shown literally is better than text that vanishes as a tag.
    markup_ = true;
    if (caps != nullptr) {
      // Once there is an answer, markup has to be announced: a list such as ["actions", "body"]
      // leaves it off and bodies are sent unescaped.
      markup_ = false;
      GVariantIter* iter = nullptr;
      const char* cap = nullptr;
      g_variant_get(caps, "(as)", &iter);
      // "&s" lends a pointer into `caps` rather than a copy, so it must not be freed or used after
      // the caller releases `caps`.
      while (g_variant_iter_next(iter, "&s", &cap))
        if (std::string_view(cap) == "body-markup") markup_ = true;
      g_variant_iter_free(iter);
    }
    state_ = State::Ready;
    while (!waiting_.empty()) {
      Request r = std::move(waiting_.front());
      waiting_.pop_front();
      send(std::move(r));
    }
  }

  void fail_waiting(const std::string& text) {
    std::deque<Request> failed;
    // Emptying the queue first means a reply that raises a new notification adds to a fresh queue,
    // not to the one being walked.
    failed.swap(waiting_);
    for (auto& r : failed) r.reply(Outcome::failure(text));
  }

  // Builds the Notify call and gives the request to its completion. bus_ must be set and markup_
  // known, which holds in Ready.
  void send(Request r) {
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    for (const auto& a : r.actions) g_variant_builder_add(&actions, "s", valid_utf8(a).c_str());
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    if (!options_.desktop_entry.empty())
      g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(options_.desktop_entry.c_str()));
    // Urgency is a single byte in the notification specification, where 1 means normal.
    g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
    const std::string title = valid_utf8(r.title);
    // Repaired before escaping, so that the escaping works on valid text. The title is not
    // escaped, since the specification treats the summary as plain text.
    const std::string body = notification_body(valid_utf8(r.body), markup_);
    // The 0 asks for a new notification rather than replacing one, the empty string names no icon,
    // and -1 leaves the display time to the server. g_variant_new uses up both builders and
    // returns a floating reference that the call takes, so nothing is released here.
    GVariant* params = g_variant_new("(susssasa{sv}i)", options_.app_name.c_str(), 0u, "", title.c_str(), body.c_str(),
                                     &actions, &hints, -1);
    auto self = shared_from_this();
    // std::function needs a copyable callable; sharing the request meets that and keeps a single
    // reply.
    auto request = std::make_shared<Request>(std::move(r));
    g_dbus_connection_call(bus_, kService, kPath, kInterface, "Notify", params, G_VARIANT_TYPE("(u)"),
                           G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, on_async_done,
                           async_data([self, request](GObject* source, GAsyncResult* result) {
                             ErrorGuard e;
                             GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e.error);
                             if (answer == nullptr) {
                               request->reply(Outcome::failure("Notification could not be shown: " + error_text(e.error)));
                               return;
                             }
                             guint32 server_id = 0;
                             g_variant_get(answer, "(u)", &server_id);
                             g_variant_unref(answer);
                             // Recorded before the reply, so a page that asks for the active list
                             // upon the answer finds it there. The page receives its own id, never
                             // the server's.
                             self->remember(server_id, *request);
                             request->reply(Outcome::success(request->id));
                           }));
  }

  void remember(guint32 server_id, const Request& r) {
    // An id that is already known keeps its place in the order and only its data is replaced, so
    // order_ holds no id twice.
    if (shown_.find(server_id) == shown_.end()) order_.push_back(server_id);
    shown_[server_id] = Shown{r.label, r.id, r.extra, r.title, r.body};
    // The 257th entry pushes out the oldest. An action on that one then finds no entry and is
    // ignored.
    while (order_.size() > kRemembered) {
      shown_.erase(order_.front());
      order_.pop_front();
    }
  }

  // Both containers must hold the same ids, so they are changed together. An id that is not in
  // them changes nothing, which matters as other programs' closings arrive here too.
  void forget(guint32 server_id) {
    shown_.erase(server_id);
    std::erase(order_, server_id);
  }

  static void on_signal(GDBusConnection*, const char*, const char*, const char*, const char* signal, GVariant* params,
                        gpointer data) {
    auto* self = static_cast<NotificationCenter*>(data);
    // g_variant_get requires a format that fits the value, so the type is checked first and
    // signals of another shape are ignored.
    if (std::string_view(signal) == "ActionInvoked" && g_variant_is_of_type(params, G_VARIANT_TYPE("(us)"))) {
      guint32 server_id = 0;
      const char* action = nullptr;
      g_variant_get(params, "(u&s)", &server_id, &action);
      self->acted(server_id, action);
    } else if (std::string_view(signal) == "NotificationClosed" &&
               g_variant_is_of_type(params, G_VARIANT_TYPE("(uu)"))) {
      guint32 server_id = 0, reason = 0;
      g_variant_get(params, "(uu)", &server_id, &reason);
      self->forget(server_id);
    }
  }

  void acted(guint32 server_id, std::string_view action) {
    // The signal is broadcast: other programs' notifications are not ours.
    auto it = shown_.find(server_id);
    if (it == shown_.end()) return;
    // For a notification raised with id 7, a click on its "reply" button gives {id: 7, actionId:
    // "reply"} plus its extra data. The entry stays, as removal is left to NotificationClosed.
    const Json payload = {{"id", it->second.id}, {"actionId", std::string(action)}, {"extra", it->second.extra}};
    if (env_.emit_to) env_.emit_to(it->second.label, kNotificationActionEvent, payload);
  }

  // Does nothing when there is no connection, so the destructor can call it in any state. The
  // subscriptions are removed first because that needs the connection that is released afterwards.
  void drop_bus() {
    if (bus_ == nullptr) return;
    if (action_sub_) g_dbus_connection_signal_unsubscribe(bus_, action_sub_);
    if (closed_sub_) g_dbus_connection_signal_unsubscribe(bus_, closed_sub_);
    action_sub_ = closed_sub_ = 0;
    g_object_unref(bus_);
    bus_ = nullptr;
    state_ = State::Disconnected;
  }

  FacilityEnvironment env_;
  NotificationOptions options_;
  State state_ = State::Disconnected;
  GDBusConnection* bus_ = nullptr;  // owned reference
  guint action_sub_ = 0;
  guint closed_sub_ = 0;
  bool markup_ = true;
  long long next_id_ = 1;
  // Requests raised before Ready, oldest first; emptied by capabilities() or fail_waiting().
  std::deque<Request> waiting_;
  std::map<std::string, std::vector<NotificationAction>, std::less<>> types_;
  std::map<guint32, Shown> shown_;
  // The keys of shown_ in order of first arrival, which the map itself does not record; used to
  // pick the entry to drop.
  std::deque<guint32> order_;
};

FacilityCommand constant(Json value) {
  // The handler may run many times, so it keeps the value and answers with it each time, whatever
  // the arguments.
  return [value = std::move(value)](const CallContext&, const Json&, Reply reply) { reply(Outcome::success(value)); };
}

std::vector<NotificationAction> read_actions(const Json& type) {
  std::vector<NotificationAction> actions;
  const auto list = json_read::optional_field<std::vector<Json>>(type, "actions");
  if (!list) return actions;
  for (const Json& a : *list)
    actions.push_back({json_read::field<std::string>(a, "id"), json_read::field<std::string>(a, "title")});
  return actions;
}

// The ids named by remove_active / cancel: {notifications: [{id} | id, ...]}.
std::vector<Json> named_ids(const Json& args) {
  std::vector<Json> ids;
  const auto list = json_read::optional_field<std::vector<Json>>(args, "notifications");
  if (!list) return ids;
  // Both forms may be mixed: [{id: 3}, 4] gives 3 and 4. An object without "id" is itself taken as
  // the id.
  for (const Json& n : *list) ids.push_back(n.is_object() && n.contains("id") ? n.at("id") : n);
  return ids;
}

}  // namespace

void register_notification_facility(FacilityRegistry& registry, const FacilityEnvironment& env) {
  NotificationOptions options;
  // Without a configuration both names stay empty, and send then leaves out the desktop-entry
  // hint.
  if (env.config != nullptr) {
    options.app_name = std::string(env.config->product_name);
    options.desktop_entry = std::string(env.config->identifier);
  }
  register_notification_facility(registry, env, std::move(options));
}

void register_notification_facility(FacilityRegistry& registry, const FacilityEnvironment& env,
                                    NotificationOptions options) {
  // The handlers that need it each hold a reference, so the center lives as long as they do, and
  // they all see the same types and table.
  auto center = std::make_shared<NotificationCenter>(env, std::move(options));

  // The desktop's notification service needs no permission.
  registry.add("notification", "is_permission_granted", constant(true));
  registry.add("notification", "request_permission", constant("granted"));
  registry.add("notification", "permission_state", constant("granted"));
  registry.add("notification", "check_permissions", constant("granted"));
  // Actions reach the page as events (listen), not through listener channels.
  registry.add("notification", "register_listener", constant(nullptr));
  // Nothing is ever scheduled for later.
  registry.add("notification", "get_pending", constant(Json::array()));
  registry.add("notification", "cancel", constant(nullptr));

  registry.add("notification", "register_action_types", [center](const CallContext&, const Json& args, Reply reply) {
    for (const Json& type : json_read::field<std::vector<Json>>(args, "types"))
      center->set_action_type(json_read::field<std::string>(type, "id"), read_actions(type));
    reply(Outcome::success(nullptr));
  });

  registry.add("notification", "notify", [center](const CallContext& ctx, const Json& args, Reply reply) {
    // Accepts the fields either nested under "options" or directly in the arguments.
    const Json& options = args.contains("options") ? args.at("options") : args;
    if (!options.is_object()) {
      throw std::runtime_error("invalid args `options` for command `notification:notify`: expected an object");
    }
    Request r;
    r.label = ctx.label;
    // A missing or null id gets the next number from the center's counter, so the reply always
    // carries an id that remove_active can name.
    r.id = options.contains("id") && !options.at("id").is_null() ? options.at("id") : center->next_id();
    r.extra = options.value("extra", Json());
    r.title = json_read::optional_field<std::string>(options, "title").value_or("");
    r.body = json_read::optional_field<std::string>(options, "body").value_or("");
    r.actions = center->actions_of(json_read::optional_field<std::string>(options, "actionTypeId").value_or(""));
    // Moved last, after the fields have been read. From here on the center answers, usually after
    // this handler has returned.
    r.reply = std::move(reply);
    center->notify(std::move(r));
  });

  registry.add("notification", "get_active", [center](const CallContext&, const Json&, Reply reply) {
    reply(Outcome::success(center->active()));
  });

  registry.add("notification", "remove_active", [center](const CallContext&, const Json& args, Reply reply) {
    // Success means that the close requests were issued; it does not wait for the server to carry
    // them out.
    for (const Json& id : named_ids(args)) center->close(id);
    reply(Outcome::success(nullptr));
  });
}

}  // namespace orvalix::shell
