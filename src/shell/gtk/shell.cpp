/*
 * Runs the program's windows, each a GTK window around a WebKit view, and links their pages to
 * native code. Pages are loaded through the orvalix scheme from the asset store; their messages
 * pass on_script_message, which checks the key and hands the call to the bridge, and the answer
 * returns on the main thread through PendingReply. Events go the other way through dispatch_event.
 * Shell::Impl holds the shared state, above all the map of windows by label, and signal handlers
 * get raw pointers to it or to a Window. A page_id, renewed at every committed load, ties calls
 * and answers to one page load. The constructor must run first, since it starts GTK and the web
 * context that create_window uses.
 */
#include "shell/gtk/shell.hpp"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "shell/acl.hpp"
#include "shell/asset_protocol.hpp"
#include "shell/bridge_message.hpp"
#include "shell/csp.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/facilities/opener.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "shell/gtk/page_bootstrap.hpp"
#include "shell/gtk/resize_edges.hpp"
#include "shell/gtk/tray.hpp"
#include "shell/rendering_mode.hpp"

namespace orvalix::shell::gtk {

namespace {

constexpr const char* kScheme = "orvalix";
constexpr std::string_view kOrigin = "orvalix://localhost";

bool is_own_address(std::string_view uri) {
  return uri.size() > kOrigin.size() && uri.substr(0, kOrigin.size()) == kOrigin && uri[kOrigin.size()] == '/';
}

bool opens_externally(std::string_view uri) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (uri.size() >= scheme.size() && g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0) return true;
  }
  return false;
}

// The request path after the origin, without query and fragment.
std::string request_path(std::string_view uri) {
  const auto scheme_end = uri.find("://");
  std::string_view rest = scheme_end == std::string_view::npos ? uri : uri.substr(scheme_end + 3);
  const auto slash = rest.find('/');
  rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  rest = rest.substr(0, rest.find_first_of("?#"));
  return std::string(rest.empty() ? "/" : rest);
}

// Removing the source after one run makes the task run once; GLib then calls delete_posted, which
// frees the boxed function.
gboolean run_posted(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_posted(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

// Moves the task to the heap, since GLib carries only a pointer, and gives up ownership to
// delete_posted. Called on a thread that owns the main context, the task runs at once, before this
// returns; from another thread it is queued for the main loop.
void post_to_main(std::function<void()> task) {
  auto boxed = std::make_unique<std::function<void()>>(std::move(task));
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, boxed.release(), delete_posted);
}

// The record of one window, kept by label in Impl::windows. Signal handlers hold its raw address,
// so it must stay where it was allocated while the widgets are connected.
struct Window {
  Shell::Impl* impl = nullptr;
  std::string label;
  GtkWindow* window = nullptr;  // destroyed through close() or by the user
  // Owned by the widget tree, not by this record, so users test it for null before each use.
  WebKitWebView* view = nullptr;
  std::unique_ptr<ResizeEdges> edges;
  // 0 until the first load is committed; real ids start at 1.
  std::uint64_t page_id = 0;
  // Known to the top frame's bootstrap only (page_bootstrap_script).
  std::string bridge_key;
  // Where the window stood when it was hidden: mapped again, it is placed
  // by the window manager afresh, a few pixels off where the user left it.
  std::optional<std::pair<int, int>> hidden_at;
};

namespace {

Rendering rendering_for_this_machine() {
  // An unset variable reads as an empty one, because a string_view must not be built from a null
  // pointer.
  auto env = [](const char* name) -> std::string_view {
    const char* value = g_getenv(name);
    return value ? value : "";
  };
  return choose_rendering({env("LIBGL_ALWAYS_SOFTWARE"), has_render_node("/dev/dri"), env("ORVALIX_RENDERING")});
}

}  // namespace

struct Shell::Impl {
  Options options;
  FacilityRegistry facilities;
  CommandDispatcher dispatcher;
  std::function<bool(std::string_view)> close_handler;
  AssetStore assets;
  std::unique_ptr<Bridge> bridge;
  GObjectPtr<WebKitWebContext> context;
  // Decided once: every window of the program draws the same way.
  Rendering rendering = rendering_for_this_machine();
  // std::less<> allows lookup by string_view without building a string, and the unique_ptr keeps
  // each Window at a fixed address while the map changes.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  std::map<std::string, std::unique_ptr<Tray>, std::less<>> trays;
  std::atomic<std::uint64_t> next_page_id{1};
  // Set only while run() is active; exit() relies on the null to know there is no loop to quit.
  GMainLoop* loop = nullptr;
  int exit_code = 0;

  // The asset store is built from the member `options`, not from the moved-from parameter, so
  // `options` must stay declared before `assets`. The config and its assets pointer must not be
  // null.
  explicit Impl(Options o) : options(std::move(o)), assets(*options.config->assets) {}

  Window* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  // Tells the facilities that one page load, named by label and page_id, is over. It has to run
  // before the page_id is replaced, or the wrong load would be reported.
  void page_ended(const Window& w) { facilities.page_closed(CallContext{w.label, w.page_id}); }
};

// ---- answers to page calls ------------------------------------------------

namespace {

// One pending answer, given on the main thread and only to the page load that
// asked: an answer for a closed or reloaded page is dropped.
struct PendingReply {
  // The label and page_id are copies taken when the message came in. deliver() looks the window up
  // again by label instead of keeping a Window pointer, which could dangle by the time the answer
  // is ready.
  Shell::Impl* impl;
  std::string label;
  std::uint64_t page_id;
  WebKitScriptMessageReply* reply;
  // The answer's value must be created in the JavaScript context the message came from, so the
  // context is kept alive until then.
  GObjectPtr<JSCContext> js;
  std::atomic<bool> answered{false};

  // Takes a reference on the reply, which lets the answer come after on_script_message has
  // returned; the destructor gives it back. Copying is deleted so that the reference is released
  // once.
  PendingReply(Shell::Impl* i, std::string l, std::uint64_t p, WebKitScriptMessageReply* r, JSCContext* c)
      : impl(i), label(std::move(l)), page_id(p), reply(webkit_script_message_reply_ref(r)), js(GObjectPtr<JSCContext>::ref(c)) {}
  PendingReply(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply); }

  // A page that asked as load 7 and was reloaded as load 8 gets nothing here, since 7 no longer
  // equals the window's page_id.
  void deliver(const Outcome& outcome) {
    const Window* w = impl->find(label);
    if (w == nullptr || w->page_id != page_id) return;
    if (outcome.ok) {
      // The page receives the result as JSON text, not as an object. Invalid UTF-8 is replaced
      // during the dump, where the default handling would throw.
      const std::string text = outcome.value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
      GObjectPtr<JSCValue> value(jsc_value_new_string(js.get(), text.c_str()));
      webkit_script_message_reply_return_value(reply, value.get());
    } else {
      webkit_script_message_reply_return_error_message(reply, page_error_text(outcome.error).c_str());
    }
  }
};

// Handles one message from a page: checks its form and key, parses it and passes it to the bridge.
// It returns TRUE on every path, which tells WebKit that the reply is taken care of, be it now or
// later through the reference in PendingReply.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<Window*>(data);
  Shell::Impl* impl = w->impl;
  auto pending = std::make_shared<PendingReply>(impl, w->label, w->page_id, reply, jsc_value_get_context(message));
  Reply answer = [pending](Outcome outcome) {
    // The first answer wins. The exchange is atomic, so two threads answering at the same moment
    // still send one reply.
    if (pending->answered.exchange(true)) return;
    post_to_main([pending, outcome = std::move(outcome)] { pending->deliver(outcome); });
  };

  // Pages post {cmd, args} as its JSON text, or as an object.
  GCharPtr text(jsc_value_is_string(message) ? jsc_value_to_string(message)
                : jsc_value_is_object(message) ? jsc_value_to_json(message, 0)
                                               : nullptr);
  // A number, null, undefined or other value that is neither string nor object leaves `text` empty
  // and is refused before any parsing.
  if (!text) {
    answer(Outcome::failure(std::string(kBridgeMessageNotAnObject)));
    return TRUE;
  }
  // Every frame of the page can reach the handler, and the caller's origin
  // below is the view's: only the top frame, whose bootstrap holds the key,
  // may call.
  const std::string_view posted(text.get());
  // The key is expected directly in front of the JSON text, so only a string can carry it; an
  // object is refused here even though it was turned into text above.
  if (!jsc_value_is_string(message) || !posted.starts_with(w->bridge_key)) {
    answer(Outcome::failure(std::string(kBridgeMessageNotFromMainFrame)));
    return TRUE;
  }
  // Cuts off the key: with a key of n characters, parsing starts at index n, where the JSON text
  // begins.
  auto read = read_bridge_message(posted.substr(w->bridge_key.size()));
  // `posted` points into this buffer and must not be used after the reset.
  text.reset();  // a message may carry a whole file: one copy is enough
  if (auto* error = std::get_if<BridgeMessageError>(&read)) {
    answer(Outcome::failure(std::move(error->text)));
    return TRUE;
  }
  // The caller is this web view: fields of an envelope that name another are not heeded.
  auto& call = std::get<BridgeMessage>(read);
  // The address is null before anything is loaded, and such a call counts as foreign. The flag
  // goes to the bridge, which gets it together with the command.
  const char* uri = webkit_web_view_get_uri(w->view);
  const bool own_origin = uri != nullptr && is_own_address(uri);
  impl->bridge->call(CallContext{w->label, w->page_id}, own_origin, call.command, call.args, std::move(answer));
  return TRUE;
}

// ---- the asset scheme -----------------------------------------------------

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // The data pointer is the Impl given at registration in the constructor, so it has to outlive
  // the web context.
  auto* impl = static_cast<Shell::Impl*>(data);
  const std::string path = request_path(webkit_uri_scheme_request_get_uri(request));
  AssetResponse r = serve_asset(impl->assets, path, impl->options.config->content_security_policy, random_nonce);

  // g_bytes_new copies the body. WebKit reads the stream after this function has returned, when
  // `r` no longer exists.
  GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference to the bytes, so the local one can go.
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(r.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(r.status), nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), r.content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // The policy travels with the response that has one; other responses carry no such header.
  if (r.csp) soup_message_headers_append(headers, "Content-Security-Policy", r.csp->c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// ---- navigation -----------------------------------------------------------

void dispatch_event(WebKitWebView* view, std::string_view event, const std::string& payload);

bool is_mailto(std::string_view uri) { return uri.size() >= 7 && g_ascii_strncasecmp(uri.data(), "mailto:", 7) == 0; }

// Decides where a navigation goes. Returning FALSE leaves the decision to WebKit, which loads the
// address; returning TRUE means it was settled here. A request for a new window is settled here
// even for our own addresses.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri_c = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view uri = uri_c ? uri_c : "";
  // "about:" addresses are let through with our own, which covers frames that start on
  // about:blank.
  const bool stays = is_own_address(uri) || uri.starts_with("about:");
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && stays) return FALSE;

  // Pages of ours never navigate away and never open browser windows of
  // their own; what the user clicks goes to the default application.
  webkit_policy_decision_ignore(decision);
  // A navigation started by script, without a click or key press, ends here: it is ignored and
  // nothing opens outside.
  if (!webkit_navigation_action_is_user_gesture(action)) return TRUE;
  // A mail address clicked in one of our pages (a message body among them,
  // whose frame runs no script of its own) is written in our own composer:
  // the main window gets it as a deep link, as from the desktop.
  if (is_mailto(uri)) {
    const auto* w = static_cast<const Window*>(data);
    const Window* main = w ? w->impl->find("main") : nullptr;
    if (main && main->view) {
      dispatch_event(main->view, "deep-link://new-url", Json::array({std::string(uri)}).dump());
      return TRUE;
    }
  }
  // Also takes mail addresses when there is no main window to receive them. A clicked "https:"
  // link opens outside, while a clicked "file:" link does nothing.
  if (opens_externally(uri)) (void)open_external(uri);
  return TRUE;
}

gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
  // The shell's own facilities serve notifications and the rest natively.
  webkit_permission_request_deny(request);
  return TRUE;
}

// Gives every committed load its own page_id. Other load stages are skipped, because until the
// commit the old page is still the one in the view.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<Window*>(data);
  // The old load is reported as ended before its id is overwritten. From the next line on, answers
  // still pending for it no longer match and are dropped.
  w->impl->page_ended(*w);
  w->page_id = w->impl->next_page_id++;
}

// TRUE stops GTK from destroying the window. Without a close handler, or when it returns false,
// GTK goes on and the "destroy" signal follows.
gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  return w->impl->close_handler && w->impl->close_handler(w->label) ? TRUE : FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  Shell::Impl* impl = w->impl;
  impl->page_ended(*w);
  const std::string label = w->label;
  // Drop the record after GTK is done with this signal.
  post_to_main([impl, label] { impl->windows.erase(label); });
  w->window = nullptr;
  w->view = nullptr;
}

// Returns FALSE so that GtkWindow's own handler still runs: it keeps the
// state that gtk_window_is_maximized reports.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (!w->edges) return FALSE;
  // A maximized or fullscreen window has no edges to drag, so the strips are shown only when the
  // window is neither and also lacks a native frame.
  const bool maximized = (event->new_window_state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
  w->edges->set_enabled(!gtk_window_get_decorated(w->window) && !maximized);
  return FALSE;
}

// ---- automation (test environment only) -----------------------------------

GtkWidget* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  // WebDriver works on the program's real main window.
  auto* impl = static_cast<Shell::Impl*>(data);
  Window* main = impl->find("main");
  return main ? GTK_WIDGET(main->view) : nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Orvalix");
  webkit_application_info_set_version(info, 0, 4, 21);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), data);
}

std::filesystem::path user_dir(const char* xdg) { return std::filesystem::path(xdg); }

}  // namespace

// ---- Shell ----------------------------------------------------------------

Shell::Shell(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {
  // gtk_init_check reports a missing display by returning FALSE, where gtk_init would end the
  // process. It comes before the web context, which needs GTK to be ready.
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open a display (is DISPLAY set?)");
  Impl& s = *impl_;
  s.bridge = std::make_unique<Bridge>(
      Capabilities::builtin(), s.facilities,
      [impl = impl_.get()](const CallContext& ctx, std::string_view name, const Json& args, Reply& reply) {
        // The dispatcher is looked up at each call, so set_dispatcher may come after construction.
        // Until then the result is false, meaning the command was not taken.
        return impl->dispatcher && impl->dispatcher(ctx, name, args, reply);
      });

  // WebKit's storage and cache get their own "webview" folder below the program's identifier in
  // the user's data and cache directories.
  const auto data_dir = user_dir(g_get_user_data_dir()) / std::string(s.options.config->identifier) / "webview";
  const auto cache_dir = user_dir(g_get_user_cache_dir()) / std::string(s.options.config->identifier) / "webview";
  GObjectPtr<WebKitWebsiteDataManager> data_manager(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  s.context = GObjectPtr<WebKitWebContext>(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  webkit_web_context_register_uri_scheme(s.context.get(), kScheme, on_scheme_request, &s, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(s.context.get());
  // Lets our pages use the web features that browsers keep for secure contexts. The next call
  // allows cross-origin requests to the scheme under CORS rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (s.options.allow_automation) {
    webkit_web_context_set_automation_allowed(s.context.get(), TRUE);
    g_signal_connect(s.context.get(), "automation-started", G_CALLBACK(on_automation_started), &s);
  }
}

// Destroys the windows still open, then drops the records and the trays.
Shell::~Shell() {
  for (auto& [label, w] : impl_->windows) {
    if (w->window) {
      // The handlers go first: on_destroy would have the entry erased from the map that this loop
      // is walking.
      g_signal_handlers_disconnect_by_data(w->window, w.get());
      gtk_widget_destroy(GTK_WIDGET(w->window));
    }
  }
  impl_->windows.clear();
  impl_->trays.clear();
}

FacilityRegistry& Shell::facilities() { return impl_->facilities; }
void Shell::set_dispatcher(CommandDispatcher dispatcher) { impl_->dispatcher = std::move(dispatcher); }
void Shell::set_close_handler(std::function<bool(std::string_view)> handler) { impl_->close_handler = std::move(handler); }

// Builds the view with its scripts, then the window around it, starts the load and files the
// record. The record's heap address is given to the signal handlers before the unique_ptr moves
// into the map; the move leaves that address unchanged.
void Shell::create_window(const WindowOptions& o) {
  Impl& s = *impl_;
  if (s.find(o.label)) throw std::runtime_error("a window with the label `" + o.label + "` already exists");
  auto w = std::make_unique<Window>();
  w->impl = &s;
  w->label = o.label;

  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  // The name here must match the detail after "::" in the signal below, or messages never reach
  // on_script_message.
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), "orvalix", nullptr);
  g_signal_connect(content.get(), "script-message-with-reply-received::orvalix", G_CALLBACK(on_script_message), w.get());
  // Made anew for each window and kept in two places, the record and the bootstrap script, because
  // on_script_message compares what the page sends with the record. It must be set before the
  // script text is built.
  w->bridge_key = random_nonce() + random_nonce();
  const std::string bootstrap = page_bootstrap_script(o.label, os_platform(), os_arch(), w->bridge_key);
  WebKitUserScript* script = webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), script);
  webkit_user_script_unref(script);
  // Links with target "_blank" (or clicked with Ctrl or Shift) go to the opener.
  const std::string link_clicks(opener_link_click_script());
  WebKitUserScript* clicks = webkit_user_script_new(link_clicks.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content.get(), clicks);
  webkit_user_script_unref(clicks);

  // These three properties can be set only during construction, hence g_object_new with the
  // context and the content manager in place of a plain constructor call.
  w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", s.context.get(), "user-content-manager",
                                         content.get(), "is-controlled-by-automation",
                                         s.options.allow_automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(w->view);
  // The web inspector that open_devtools shows needs this setting.
  webkit_settings_set_enable_developer_extras(settings, TRUE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  // Only this mode overrides WebKit's acceleration policy; in other modes the default stays.
  if (s.rendering == Rendering::direct)
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(w->view, "permission-request", G_CALLBACK(on_permission_request), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());

  w->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(w->window, o.title.c_str());
  // The sizes are doubles and the cast cuts off the fraction: 800.9 becomes 800.
  gtk_window_set_default_size(w->window, static_cast<int>(o.width), static_cast<int>(o.height));
  // One given minimum is enough to set the hint; the other then stays 0.
  if (o.min_width > 0 || o.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = static_cast<int>(o.min_width);
    geometry.min_height = static_cast<int>(o.min_height);
    gtk_window_set_geometry_hints(w->window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(w->window, o.decorations);
  // Before the window is mapped, so the window manager takes it as asked
  // rather than moving it after placing it.
  if (o.x && o.y) gtk_window_move(w->window, *o.x, *o.y);
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(w->view));
  gtk_container_add(GTK_CONTAINER(w->window), overlay);
  // The view is the overlay's base child and the strips are laid above it, so they get presses
  // near the border before the page does.
  w->edges = std::make_unique<ResizeEdges>(w->window, GTK_OVERLAY(overlay));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w.get());
  g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w.get());

  std::string url = o.url;
  while (!url.empty() && url.front() == '/') url.erase(0, 1);
  const std::string address = std::string(kOrigin) + "/" + url;
  webkit_web_view_load_uri(w->view, address.c_str());
  // Shows the overlay's contents but not the window, so `visible` still decides. It also shows the
  // resize strips, which is why set_enabled has to follow.
  gtk_widget_show_all(overlay);
  w->edges->set_enabled(!o.decorations);
  if (o.visible) gtk_widget_show(GTK_WIDGET(w->window));
  s.windows.emplace(o.label, std::move(w));
}

// A record whose GTK window is already gone counts as absent.
bool Shell::window_exists(std::string_view label) const {
  const Window* w = impl_->find(label);
  return w && w->window;
}

std::vector<std::string> Shell::window_labels() const {
  std::vector<std::string> out;
  for (const auto& [label, w] : impl_->windows)
    if (w->window) out.push_back(label);
  return out;
}

namespace {
GtkWindow* gtk_window_of(const Shell::Impl& s, std::string_view label) {
  const Window* w = s.find(label);
  return w ? w->window : nullptr;
}
}  // namespace

namespace {
// Before a hidden window is mapped again: back where it was hidden.
void put_back(Window& w) {
  // The move applies only to a window that is hidden now. A window hidden at (200, 150) goes back
  // there; one already on screen stays where the user has it. The stored position is dropped in
  // both cases, so it cannot be applied later.
  if (w.hidden_at && !gtk_widget_get_visible(GTK_WIDGET(w.window)))
    gtk_window_move(w.window, w.hidden_at->first, w.hidden_at->second);
  w.hidden_at.reset();
}
}  // namespace

void Shell::show(std::string_view label) {
  Window* w = impl_->find(label);
  if (!w || !w->window) return;
  put_back(*w);
  gtk_widget_show(GTK_WIDGET(w->window));
}
void Shell::hide(std::string_view label) {
  Window* w = impl_->find(label);
  if (!w || !w->window) return;
  // Only a visible window has its position recorded, so a second hide() keeps the position from
  // the first.
  if (gtk_widget_get_visible(GTK_WIDGET(w->window))) {
    int x = 0, y = 0;
    gtk_window_get_position(w->window, &x, &y);
    w->hidden_at = std::make_pair(x, y);
  }
  gtk_widget_hide(GTK_WIDGET(w->window));
}
void Shell::focus(std::string_view label) {
  Window* w = impl_->find(label);
  if (!w || !w->window) return;
  // gtk_window_present also shows a hidden window, so the position has to be restored here as in
  // show().
  put_back(*w);
  gtk_window_present(w->window);
}
void Shell::unminimize(std::string_view label) {
  if (GtkWindow* win = gtk_window_of(*impl_, label)) gtk_window_deiconify(win);
}
void Shell::minimize(std::string_view label) {
  if (GtkWindow* win = gtk_window_of(*impl_, label)) gtk_window_iconify(win);
}
void Shell::toggle_maximize(std::string_view label) {
  if (GtkWindow* win = gtk_window_of(*impl_, label)) {
    if (gtk_window_is_maximized(win))
      gtk_window_unmaximize(win);
    else
      gtk_window_maximize(win);
  }
}
bool Shell::is_maximized(std::string_view label) const {
  GtkWindow* win = gtk_window_of(*impl_, label);
  return win && gtk_window_is_maximized(win);
}
bool Shell::is_visible(std::string_view label) const {
  GtkWindow* win = gtk_window_of(*impl_, label);
  return win && gtk_widget_get_visible(GTK_WIDGET(win));
}
void Shell::close(std::string_view label) {
  // A close request like the user's: the close handler may keep the window.
  GtkWindow* win = gtk_window_of(*impl_, label);
  if (!win) return;
  // gtk_widget_destroy does not send "delete-event", so the close handler must be asked here;
  // on_delete_event covers closes that come through the window manager.
  if (impl_->close_handler && impl_->close_handler(label)) return;
  gtk_widget_destroy(GTK_WIDGET(win));
}
void Shell::start_dragging(std::string_view label) {
  GtkWindow* win = gtk_window_of(*impl_, label);
  if (!win) return;
  // The caller passes no button event, so the pointer's present screen position stands in for the
  // press, with button 1 taken as the one held.
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(win));
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(win, 1, x, y, GDK_CURRENT_TIME);
}
void Shell::set_decorations(std::string_view label, bool on) {
  Window* w = impl_->find(label);
  if (!w || !w->window) return;
  gtk_window_set_decorated(w->window, on);
  w->edges->set_enabled(!on && !gtk_window_is_maximized(w->window));
}
void Shell::set_icon_rgba(std::string_view label, const unsigned char* rgba, int size) {
  GtkWindow* win = gtk_window_of(*impl_, label);
  if (!win || !rgba) return;
  // The pixbuf only borrows the caller's pixels, so the icon is set from a copy and `rgba` may be
  // freed afterwards. The buffer must hold size * size * 4 bytes: for size 32, rows of 128 bytes
  // and 4096 in all.
  GdkPixbuf* borrowed = gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr);
  GdkPixbuf* copy = gdk_pixbuf_copy(borrowed);
  g_object_unref(borrowed);
  gtk_window_set_icon(win, copy);
  g_object_unref(copy);
}
// No window gives nullopt, while a window without a title gives an empty string.
std::optional<std::string> Shell::title(std::string_view label) const {
  GtkWindow* win = gtk_window_of(*impl_, label);
  if (!win) return std::nullopt;
  const char* t = gtk_window_get_title(win);
  return std::string(t ? t : "");
}
std::optional<ScreenArea> Shell::monitor_workarea(std::string_view label) const {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = nullptr;
  // A widget has no GdkWindow before it is realized, so a window that was never shown falls
  // through to the primary monitor.
  if (GtkWindow* win = gtk_window_of(*impl_, label); win && gtk_widget_get_realized(GTK_WIDGET(win)))
    monitor = gdk_display_get_monitor_at_window(display, gtk_widget_get_window(GTK_WIDGET(win)));
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  // Some displays name no primary monitor; the first one is used then.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  return ScreenArea{r.x, r.y, r.width, r.height};
}
void Shell::open_devtools(std::string_view label) {
  const Window* w = impl_->find(label);
  if (w && w->view) webkit_web_inspector_show(webkit_web_view_get_inspector(w->view));
}

namespace {
// Calls the page's __orvalixDispatch with two strings, the payload being JSON text. A page that
// has not defined the function ignores the event, and no callback is given, so the caller learns
// nothing of the result.
void dispatch_event(WebKitWebView* view, std::string_view event, const std::string& payload) {
  // Name and payload travel as arguments, never as script text.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
  const std::string name(event);
  g_variant_builder_add(&builder, "{sv}", "name", g_variant_new_string(name.c_str()));
  g_variant_builder_add(&builder, "{sv}", "payload", g_variant_new_string(payload.c_str()));
  webkit_web_view_call_async_javascript_function(
      view, "if (typeof window.__orvalixDispatch === 'function') window.__orvalixDispatch(name, payload);", -1,
      g_variant_builder_end(&builder), nullptr, nullptr, nullptr, nullptr, nullptr);
}
}  // namespace

void Shell::emit(std::string_view event, const Json& payload) {
  // Serialized once and reused for every window.
  const std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  for (const auto& [label, w] : impl_->windows)
    if (w->view) dispatch_event(w->view, event, text);
}

void Shell::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  const Window* w = impl_->find(label);
  if (w && w->view) dispatch_event(w->view, event, payload.dump(-1, ' ', false, Json::error_handler_t::replace));
}

void Shell::create_tray(TrayOptions options) {
  // Copied before `options` is moved from. An id already in use gets the new tray, and the old one
  // is destroyed by the assignment.
  const std::string id = options.id;
  impl_->trays[id] = std::make_unique<Tray>(std::move(options), impl_->options.config->default_icon_rgba,
                                            impl_->options.config->default_icon_size);
}

bool Shell::has_tray(std::string_view id) const { return impl_->trays.find(id) != impl_->trays.end(); }

void Shell::set_tray_tooltip(std::string_view id, std::string_view tooltip) {
  auto it = impl_->trays.find(id);
  if (it == impl_->trays.end()) throw std::runtime_error("Tray icon not found");
  it->second->set_tooltip(tooltip);
}

// A count of 5 is sent as 5 and visible; 0, a negative number or no count is sent as not visible.
// Without a session bus nothing happens.
void Shell::set_badge_count(std::optional<long long> count) {
  // Docks that show counts listen for this signal on the session bus.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return;
  GVariantBuilder props;
  g_variant_builder_init(&props, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
  g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count.has_value() && *count > 0));
  const std::string app_uri = "application://" + std::string(impl_->options.config->identifier) + ".desktop";
  // The null destination makes this a broadcast. g_variant_new consumes the builder, so it needs
  // no separate cleanup.
  g_dbus_connection_emit_signal(bus, nullptr, "/com/orvalix/orvalix", "com.canonical.Unity.LauncherEntry", "Update",
                                g_variant_new("(sa{sv})", app_uri.c_str(), &props), nullptr);
  g_object_unref(bus);
}

namespace {
struct FdWatch {
  std::function<void()> on_readable;
};
gboolean on_fd_ready(gint, GIOCondition, gpointer data) {
  static_cast<FdWatch*>(data)->on_readable();
  // The watch stays active after each call. The callback has to read what arrived, or the loop
  // calls it again at once for the same data.
  return G_SOURCE_CONTINUE;
}
void delete_fd_watch(gpointer data) { delete static_cast<FdWatch*>(data); }
}  // namespace

// The main context owns the watch from here on. The source id is not kept, so the Shell has no
// call to stop it.
void Shell::watch_fd(int fd, std::function<void()> on_readable) {
  auto watch = std::make_unique<FdWatch>(FdWatch{std::move(on_readable)});
  g_unix_fd_add_full(G_PRIORITY_DEFAULT, fd, G_IO_IN, on_fd_ready, watch.release(), delete_fd_watch);
}

void Shell::post(std::function<void()> task) { post_to_main(std::move(task)); }

// Blocks until exit() quits the loop. The loop pointer is cleared before returning, so a later
// exit() does not touch a freed loop.
int Shell::run(std::function<void()> on_started) {
  impl_->loop = g_main_loop_new(nullptr, FALSE);
  post_to_main(std::move(on_started));
  g_main_loop_run(impl_->loop);
  g_main_loop_unref(impl_->loop);
  impl_->loop = nullptr;
  return impl_->exit_code;
}

// The code is stored before the loop is told to quit, since run() reads it once the loop has
// ended. Outside run() only the code is stored.
void Shell::exit(int code) {
  impl_->exit_code = code;
  if (impl_->loop) g_main_loop_quit(impl_->loop);
}

}  // namespace orvalix::shell::gtk
