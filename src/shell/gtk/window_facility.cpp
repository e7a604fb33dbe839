/*
 * Registers the handlers through which pages drive windows and exchange events. Most window
 * commands go through one wrapper that picks the window, runs a small action and turns an
 * exception into a failure reply. Opening a window has a handler of its own, which checks and
 * bounds the page's options before the shell sees them. The event handlers pass emitted events on
 * to the shell and keep no list of listeners. The handlers hold the shell by reference, so it has
 * to outlive them.
 */
#include "shell/gtk/window_facility.hpp"

#include <glib.h>

#include <algorithm>

#include "base/json_read.hpp"

namespace orvalix::shell::gtk {

namespace {

// The window a command acts on: the "label" argument, else the caller's.
std::string target_label(const CallContext& ctx, const Json& args) {
  auto label = json_read::optional_field<std::string>(args, "label");
  return label ? *label : ctx.label;
}

using Action = std::function<Json(Shell&, const std::string& label, const Json& args)>;

// Wraps an action as a facility handler: its return value becomes the success reply, and a
// std::exception from it or from reading the label becomes a failure reply with the exception's
// text. An action thus only returns or throws, and never touches the reply itself.
void add(Shell& shell, std::string_view facility, std::string_view name, Action action) {
  shell.facilities().add(facility, name, [&shell, action = std::move(action)](const CallContext& ctx, const Json& args, Reply reply) {
    try {
      reply(Outcome::success(action(shell, target_label(ctx, args), args)));
    } catch (const std::exception& e) {
      reply(Outcome::failure(e.what()));
    }
  });
}

// X11 carries positions and sizes in 16 bits; a page's number past that (or
// past what an int holds) must not reach GTK as garbage.
int screen_pixels(double v, int low) { return static_cast<int>(std::clamp(v, static_cast<double>(low), 32767.0)); }

// A relative page of ours, e.g. "index.html?thread=…"; no other origin.
std::string page_url(const std::string& url) {
  // Three refusals: "://" anywhere, even inside a query; a leading "//", which would name another
  // host; and a colon before the first "/", "?" or "#", which marks a scheme. "mailto:x" has its
  // colon at 6 and no delimiter (npos), so it is refused; "index.html?t=a:b" has "?" at 10 before
  // the colon and passes. With neither colon nor delimiter both finds give npos, and the name
  // passes.
  if (url.find("://") != std::string::npos || url.starts_with("//") || url.find(':') < url.find_first_of("/?#"))
    throw std::runtime_error("pop-out windows open pages of the program only: " + url);
  return url;
}

}  // namespace

bool valid_window_label(std::string_view label) {
  if (label.empty() || label.size() > kMaxWindowLabel) return false;
  for (unsigned char c : label) {
    // The GLib test ignores the locale and accepts ASCII alone, so the bytes of a multi-byte UTF-8
    // letter are refused.
    if (!(g_ascii_isalnum(c) || c == '-' || c == '_' || c == '/' || c == ':')) return false;
  }
  return true;
}

ScreenPoint centred_origin(const ScreenArea& area, int width, int height) {
  // Works on each axis alone. A window 800 wide on a 1920-wide area starting at x = 1920 gets 1920
  // + (1920 - 800) / 2 = 2480; one 1100 high in a room of 1040 gets the area's own start instead
  // of a negative offset.
  const auto axis = [](int start, int room, int size) { return size >= room ? start : start + (room - size) / 2; };
  return {axis(area.x, area.width, width), axis(area.y, area.height, height)};
}

void register_window_facilities(Shell& shell) {
  add(shell, "window", "show", [](Shell& s, const std::string& l, const Json&) { s.show(l); return Json(); });
  add(shell, "window", "set_focus", [](Shell& s, const std::string& l, const Json&) { s.focus(l); return Json(); });
  add(shell, "window", "minimize", [](Shell& s, const std::string& l, const Json&) { s.minimize(l); return Json(); });
  add(shell, "window", "toggle_maximize", [](Shell& s, const std::string& l, const Json&) { s.toggle_maximize(l); return Json(); });
  add(shell, "window", "internal_toggle_maximize", [](Shell& s, const std::string& l, const Json&) { s.toggle_maximize(l); return Json(); });
  add(shell, "window", "is_maximized", [](Shell& s, const std::string& l, const Json&) { return Json(s.is_maximized(l)); });
  add(shell, "window", "is_visible", [](Shell& s, const std::string& l, const Json&) { return Json(s.is_visible(l)); });
  add(shell, "window", "close", [](Shell& s, const std::string& l, const Json&) {
    // Answered before the window goes, so its own page gets the reply.
    s.post([&s, l] { s.close(l); });
    return Json();
  });
  add(shell, "window", "start_dragging", [](Shell& s, const std::string& l, const Json&) { s.start_dragging(l); return Json(); });
  add(shell, "window", "title", [](Shell& s, const std::string& l, const Json&) {
    // A window without a title to report answers null, not an empty string.
    auto t = s.title(l);
    return t ? Json(*t) : Json();
  });
  // The count is passed on without a window label, so it is not tied to the calling window. A
  // missing count reaches the shell as an empty optional, distinct from 0.
  add(shell, "window", "set_badge_count", [](Shell& s, const std::string&, const Json& args) {
    s.set_badge_count(json_read::optional_field<std::int64_t>(args, "count"));
    return Json();
  });
  add(shell, "window", "get_all_windows", [](Shell& s, const std::string&, const Json&) { return Json(s.window_labels()); });
  add(shell, "webview", "get_all_webviews", [](Shell& s, const std::string&, const Json&) { return Json(s.window_labels()); });
  add(shell, "webview", "internal_toggle_devtools", [](Shell& s, const std::string& l, const Json&) { s.open_devtools(l); return Json(); });

  shell.facilities().add("webview", "create_webview_window", [&shell](const CallContext& ctx, const Json& args, Reply reply) {
    try {
      // The options may sit under "options" or directly in the arguments; anything but an object
      // under that key falls back to the arguments themselves.
      const Json& o = args.contains("options") && args["options"].is_object() ? args["options"] : args;
      WindowOptions w;
      w.label = json_read::field<std::string>(o, "label");
      if (!valid_window_label(w.label)) {
        // A label past the cap is not repeated whole in the answer.
        const std::string shown = w.label.size() > kMaxWindowLabel ? w.label.substr(0, kMaxWindowLabel) + "…" : w.label;
        throw std::runtime_error("invalid window label: " + shown);
      }
      w.url = page_url(json_read::optional_field<std::string>(o, "url").value_or("index.html"));
      w.title = json_read::optional_field<std::string>(o, "title").value_or("Orvalix");
      // The value is clamped before it is cast, because converting a double that an int cannot
      // hold is undefined. The low bound of 1 keeps a zero or negative size from reaching the
      // window: -5 becomes 1, and 100000 becomes 32767.
      w.width = screen_pixels(json_read::optional_field<double>(o, "width").value_or(800), 1);
      w.height = screen_pixels(json_read::optional_field<double>(o, "height").value_or(600), 1);
      w.min_width = json_read::optional_field<double>(o, "minWidth").value_or(0);
      w.min_height = json_read::optional_field<double>(o, "minHeight").value_or(0);
      w.decorations = json_read::optional_field<bool>(o, "decorations").value_or(true);
      // Centring takes precedence: "x" and "y" are not read when it is asked for. If the shell
      // knows no work area for the caller's window, the position is left unset.
      if (json_read::optional_field<bool>(o, "center").value_or(false)) {
        // On the monitor of the window that asked, which is where the user looks.
        if (const auto area = shell.monitor_workarea(ctx.label)) {
          const ScreenPoint at = centred_origin(*area, static_cast<int>(w.width), static_cast<int>(w.height));
          w.x = at.x;
          w.y = at.y;
        }
      } else {
        const auto x = json_read::optional_field<double>(o, "x");
        const auto y = json_read::optional_field<double>(o, "y");
        // A position counts only when both halves are given; a lone "x" is ignored. Negative
        // values are allowed, since a monitor can lie left of or above the origin.
        if (x && y) {
          w.x = screen_pixels(*x, -32767);
          w.y = screen_pixels(*y, -32767);
        }
      }
      // Created before the success reply, so that an exception from the shell still reaches the
      // page as a failure.
      shell.create_window(w);
      reply(Outcome::success(nullptr));
    } catch (const std::exception& e) {
      reply(Outcome::failure(e.what()));
    }
  });

  // Listeners live in each page; the native side sends every event to every
  // page (or to one window), and the page's bindings dispatch locally.
  shell.facilities().add("event", "listen", [](const CallContext&, const Json&, Reply reply) { reply(Outcome::success(nullptr)); });
  shell.facilities().add("event", "unlisten", [](const CallContext&, const Json&, Reply reply) { reply(Outcome::success(nullptr)); });
  // A missing payload is sent as null, so the listeners get the event either way.
  shell.facilities().add("event", "emit", [&shell](const CallContext&, const Json& args, Reply reply) {
    shell.emit(json_read::field<std::string>(args, "event"), args.value("payload", Json()));
    reply(Outcome::success(nullptr));
  });
  shell.facilities().add("event", "emit_to", [&shell](const CallContext&, const Json& args, Reply reply) {
    shell.emit_to(json_read::field<std::string>(args, "target"), json_read::field<std::string>(args, "event"),
                  args.value("payload", Json()));
    reply(Outcome::success(nullptr));
  });
}

}  // namespace orvalix::shell::gtk
