/*
 * Grabs key combinations on the X11 root window for the pages and sends an event when one is
 * pressed. The commands share one KeyGrabber, whose map says which page holds which combination;
 * the first grab opens the display, reads the keymap and installs a GDK event filter. That filter
 * looks key events up in the map and reports a press to the owner's window. Accelerators are
 * parsed before any grab is touched, and a closed page's grabs are dropped through a hook on the
 * registry.
 */
#include "shell/gtk/global_shortcut.hpp"

#include <gdk/gdk.h>

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/facilities/accelerator.hpp"
#include "base/json_read.hpp"

#ifdef ORVALIX_WITH_X11
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#endif

namespace orvalix::shell::gtk {

namespace {

// The accelerator texts of a call: {shortcuts: [...]} or {shortcut}.
std::vector<std::string> shortcut_texts(const Json& args) {
  if (auto list = json_read::optional_field<std::vector<std::string>>(args, "shortcuts")) return *list;
  return {json_read::field<std::string>(args, "shortcut")};
}

// The key code and modifiers are kept as they were grabbed, since ungrab has to name the same pair
// to the X server.
struct Held {
  std::string text;  // as the page wrote it, echoed in the event
  CallContext owner;
  unsigned keycode = 0;
  unsigned x_modifiers = 0;
  bool down = false;  // a press was reported and its release not yet seen
};

// The X11 side: passive grabs on the root window and the event filter that
// sees their presses.
class KeyGrabber {
 public:
  using Pressed = std::function<void(const Held&)>;

  explicit KeyGrabber(Pressed pressed) : pressed_(std::move(pressed)) {}
  ~KeyGrabber() {
    release_all();
#ifdef ORVALIX_WITH_X11
    // The filter was installed with this object as its data, so it must go before the object does;
    // for the same reason the object cannot be copied.
    if (filtering_) gdk_window_remove_filter(nullptr, on_x_event, this);
#endif
  }
  KeyGrabber(const KeyGrabber&) = delete;
  KeyGrabber& operator=(const KeyGrabber&) = delete;

  bool holds(const Accelerator& a) const { return held_.count(a) != 0; }

  // Throws with the text for the page.
  void grab(const Accelerator& a, const std::string& text, const CallContext& owner) {
    if (holds(a)) throw std::runtime_error("The shortcut " + text + " is already registered");
#ifdef ORVALIX_WITH_X11
    // Must come before Held is built: it sets the display the key lookup uses and the masks
    // x_modifiers reads.
    open();
    Held h{text, owner, XKeysymToKeycode(xdisplay_, a.keysym), x_modifiers(a.modifiers), false};
    if (h.keycode == 0) throw std::runtime_error("The shortcut " + text + " uses a key this keyboard does not have");
    // XGrabKey returns before the server has answered; popping the trap waits for the errors.
    // Without the trap, GDK would end the program on an X error.
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants())
      XGrabKey(xdisplay_, static_cast<int>(h.keycode), h.x_modifiers | variant, root_, False, GrabModeAsync,
               GrabModeAsync);
    const int error = gdk_x11_display_error_trap_pop(display_);
    if (error != 0) {
      // Some lock variants may have been granted before another failed, so all are given back.
      ungrab(h);
      if (error == BadAccess) throw std::runtime_error("The shortcut " + text + " is already taken by another program");
      throw std::runtime_error("The shortcut " + text + " cannot be registered (X error " + std::to_string(error) + ")");
    }
    held_.emplace(a, std::move(h));
#else
    (void)a;
    (void)owner;
    throw std::runtime_error("Global shortcuts are not available: this build has no X11 support");
#endif
  }

  void release(const Accelerator& a) {
    auto it = held_.find(a);
    if (it == held_.end()) return;
    ungrab(it->second);
    held_.erase(it);
  }

  // Both label and page_id must match, so a newer page under the same label keeps its own grabs.
  void release_page(const CallContext& page) {
    for (auto it = held_.begin(); it != held_.end();) {
      if (it->second.owner.label == page.label && it->second.owner.page_id == page.page_id) {
        ungrab(it->second);
        it = held_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void release_all() {
    for (auto& [a, h] : held_) ungrab(h);
    held_.clear();
  }

 private:
#ifdef ORVALIX_WITH_X11
  // Throws when there is no X11 display to grab on.
  void open() {
    // Done on the first grab, so the facility can be registered in a session without X11 and only
    // the grab fails. If this throws for want of an X11 display, display_ stays null and the next
    // grab tries again.
    if (display_ != nullptr) return;
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) throw std::runtime_error("Global shortcuts are not available: there is no display");
    if (!GDK_IS_X11_DISPLAY(display))
      throw std::runtime_error(
          "Global shortcuts are not available in this session: they need X11, and this desktop runs Wayland");
    display_ = display;
    xdisplay_ = gdk_x11_display_get_xdisplay(display);
    root_ = gdk_x11_get_default_root_xwindow();
    read_modifier_map();
    // Held keys then repeat presses only, without releases in between.
    XkbSetDetectableAutoRepeat(xdisplay_, True, nullptr);
    gdk_window_add_filter(nullptr, on_x_event, this);
    filtering_ = true;
  }

  // Which ModN bits carry Num Lock, Alt and Super differs between keymaps.
  void read_modifier_map() {
    XModifierKeymap* map = XGetModifierMapping(xdisplay_);
    if (map == nullptr) return;
    const KeyCode num_lock = XKeysymToKeycode(xdisplay_, XK_Num_Lock);
    const KeyCode alt = XKeysymToKeycode(xdisplay_, XK_Alt_L);
    const KeyCode super = XKeysymToKeycode(xdisplay_, XK_Super_L);
    // The map is one flat array with max_keypermod slots per modifier: with 4 slots, Mod2 (index
    // 4) has entries 16 to 19, and a hit there gives the mask 1 << 4 = 16.
    for (int mod = Mod1MapIndex; mod <= Mod5MapIndex; ++mod) {
      for (int k = 0; k < map->max_keypermod; ++k) {
        const KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
        // Zero marks an unused slot, but is also what XKeysymToKeycode gives for a key the
        // keyboard lacks; without this line the two would match.
        if (code == 0) continue;
        if (code == num_lock) num_lock_mask_ = 1u << mod;
        if (code == alt) alt_mask_ = 1u << mod;
        if (code == super) super_mask_ = 1u << mod;
      }
    }
    XFreeModifiermap(map);
  }

  unsigned x_modifiers(unsigned modifiers) const {
    unsigned mask = 0;
    if (modifiers & kModShift) mask |= ShiftMask;
    if (modifiers & kModControl) mask |= ControlMask;
    if (modifiers & kModAlt) mask |= alt_mask_;
    if (modifiers & kModSuper) mask |= super_mask_;
    return mask;
  }

  // A grab matches its modifiers exactly, so Caps Lock or Num Lock being on
  // would hide the shortcut without these variants.
  std::vector<unsigned> lock_variants() const {
    // With Num Lock on Mod2 these are 0, 2, 16 and 18, so Ctrl+K (mask 4) is grabbed as 4, 6, 20
    // and 22.
    return {0u, static_cast<unsigned>(LockMask), num_lock_mask_, static_cast<unsigned>(LockMask) | num_lock_mask_};
  }

  void ungrab(const Held& h) {
    if (display_ == nullptr || h.keycode == 0) return;
    gdk_x11_display_error_trap_push(display_);
    for (unsigned variant : lock_variants())
      XUngrabKey(xdisplay_, static_cast<int>(h.keycode), h.x_modifiers | variant, root_);
    // Sent at once, so the combination is free for others when this returns.
    XSync(xdisplay_, False);
    gdk_x11_display_error_trap_pop_ignored(display_);
  }

  static GdkFilterReturn on_x_event(GdkXEvent* native, GdkEvent*, gpointer data) {
    auto* self = static_cast<KeyGrabber*>(data);
    const XEvent* ev = static_cast<const XEvent*>(native);
    if ((ev->type != KeyPress && ev->type != KeyRelease) || ev->xkey.window != self->root_) return GDK_FILTER_CONTINUE;
    const unsigned relevant = ShiftMask | ControlMask | self->alt_mask_ | self->super_mask_;
    // Drops the lock bits, which the stored modifiers never hold. With Alt on Mod1 and Super on
    // Mod4, relevant is 77; Ctrl+Shift with Num Lock on arrives as 21, and 21 & 77 is 5, the
    // stored value.
    const unsigned state = ev->xkey.state & relevant;
    if (ev->type == KeyRelease) {
      // The modifiers may be let go first, so a release is matched by its key alone.
      bool ours = false;
      for (auto& [a, h] : self->held_) {
        // One key may serve several combinations, such as Ctrl+K and Alt+K, so the loop goes on
        // and clears each that is down.
        if (h.keycode != ev->xkey.keycode || !h.down) continue;
        h.down = false;
        ours = true;
      }
      return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
    }
    for (auto& [a, h] : self->held_) {
      if (h.keycode != ev->xkey.keycode || h.x_modifiers != state) continue;
      if (!h.down) {
        h.down = true;
        self->pressed_(h);
      }
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  GdkDisplay* display_ = nullptr;
  Display* xdisplay_ = nullptr;
  ::Window root_ = 0;
  unsigned num_lock_mask_ = Mod2Mask;
  unsigned alt_mask_ = Mod1Mask;
  unsigned super_mask_ = Mod4Mask;
  bool filtering_ = false;
#else
  void ungrab(const Held&) {}
#endif

  Pressed pressed_;
  // An entry is added only after its grabs succeeded and ungrabbed before it is erased, so the map
  // mirrors what is grabbed.
  std::map<Accelerator, Held> held_;
};

}  // namespace

void register_global_shortcut_facility(FacilityRegistry& registry, const FacilityEnvironment& env) {
  auto grabber = std::make_shared<KeyGrabber>([emit_to = env.emit_to](const Held& h) {
    if (emit_to) emit_to(h.owner.label, kGlobalShortcutEvent, Json{{"shortcut", h.text}, {"state", "Pressed"}});
  });

  registry.add("global-shortcut", "register", [grabber](const CallContext& ctx, const Json& args, Reply reply) {
    const auto texts = shortcut_texts(args);
    // All parsed before any is grabbed, and all or none held afterwards.
    std::vector<std::pair<Accelerator, std::string>> wanted;
    for (const auto& t : texts) wanted.emplace_back(parse_accelerator(t), t);
    std::vector<Accelerator> grabbed;
    try {
      for (const auto& [a, t] : wanted) {
        grabber->grab(a, t, ctx);
        grabbed.push_back(a);
      }
    } catch (...) {
      // Only grabs made by this call are undone: a combination held from before makes grab throw
      // without entering the list, and stays held. The same combination twice in one call fails
      // too, as the second grab finds the first.
      for (const auto& a : grabbed) grabber->release(a);
      throw;
    }
    reply(Outcome::success(nullptr));
  });

  registry.add("global-shortcut", "unregister", [grabber](const CallContext&, const Json& args, Reply reply) {
    std::vector<Accelerator> wanted;
    for (const auto& t : shortcut_texts(args)) wanted.push_back(parse_accelerator(t));
    for (const auto& a : wanted) grabber->release(a);
    reply(Outcome::success(nullptr));
  });

  registry.add("global-shortcut", "unregister_all", [grabber](const CallContext&, const Json&, Reply reply) {
    grabber->release_all();
    reply(Outcome::success(nullptr));
  });

  registry.add("global-shortcut", "is_registered", [grabber](const CallContext&, const Json& args, Reply reply) {
    reply(Outcome::success(grabber->holds(parse_accelerator(json_read::field<std::string>(args, "shortcut")))));
  });

  // Held weakly, so this hook does not keep the grabber alive; once the commands are gone, its
  // destructor releases what is left.
  registry.on_page_closed([weak = std::weak_ptr<KeyGrabber>(grabber)](const CallContext& page) {
    if (auto g = weak.lock()) g->release_page(page);
  });
}

}  // namespace orvalix::shell::gtk
