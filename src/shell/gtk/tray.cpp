/*
 * Shows a status icon with a tooltip and a context menu, and turns its GTK signals into the
 * callbacks held in the options. The constructor builds icon and menu and connects the signals
 * with the object itself as user data; the static handlers cast that pointer back to reach the
 * menu and the callbacks. The object must therefore stay at one address while the signals are
 * connected.
 */
#include "shell/gtk/tray.hpp"

// GtkStatusIcon is deprecated in GTK 3 but is the one tray icon on X11 that
// reports which button was pressed and double clicks; indicator icons only
// offer a menu.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS

namespace orvalix::shell::gtk {

Tray::Tray(TrayOptions options, const unsigned char* rgba, int size) : options_(std::move(options)) {
  // This pixbuf only borrows the caller's bytes, packed RGBA rows without padding (a 16-pixel icon
  // has 64 bytes a row). The copy owns its pixels, so `rgba` need not outlive the constructor.
  GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, size, size, size * 4, nullptr, nullptr);
  GdkPixbuf* copy = gdk_pixbuf_copy(pixbuf);
  g_object_unref(pixbuf);
  icon_ = gtk_status_icon_new_from_pixbuf(copy);
  g_object_unref(copy);
  gtk_status_icon_set_title(icon_, options_.tooltip.c_str());
  gtk_status_icon_set_tooltip_text(icon_, options_.tooltip.c_str());

  menu_ = gtk_menu_new();
  g_object_ref_sink(menu_);
  for (const TrayItem& item : options_.menu) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_name(entry, item.id.c_str());
    // The entry keeps its own copy of the id, freed along with it, for on_item_activate to read
    // back.
    g_object_set_data_full(G_OBJECT(entry), "item-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(on_item_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu_), entry);
    gtk_widget_show(entry);
  }
  g_signal_connect(icon_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(icon_, "popup-menu", G_CALLBACK(on_popup_menu), this);
  gtk_status_icon_set_visible(icon_, TRUE);
}

Tray::~Tray() {
  if (menu_) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
  if (icon_) g_object_unref(icon_);
}

void Tray::set_tooltip(std::string_view text) {
  const std::string t(text);
  gtk_status_icon_set_tooltip_text(icon_, t.c_str());
}

// TRUE ends the handling of a press; FALSE lets GTK go on to its default, which is how the right
// button gets its menu. Double clicks are tested first, whichever button made them.
gboolean Tray::on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  if (event->type == GDK_2BUTTON_PRESS) {
    if (tray->options_.on_double_click) tray->options_.on_double_click();
    return TRUE;
  }
  if (event->type == GDK_BUTTON_PRESS && event->button == 1 && tray->options_.menu_on_left_click) {
    gtk_menu_popup_at_pointer(GTK_MENU(tray->menu_), reinterpret_cast<GdkEvent*>(event));
    return TRUE;
  }
  // A plain left click does nothing; the right button raises "popup-menu".
  return event->button == 1;
}

void Tray::on_popup_menu(GtkStatusIcon* icon, guint button, guint time, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  gtk_menu_popup(GTK_MENU(tray->menu_), nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

void Tray::on_item_activate(GtkMenuItem* item, gpointer self) {
  auto* tray = static_cast<Tray*>(self);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "item-id"));
  if (tray->options_.on_menu && id) tray->options_.on_menu(id);
}

}  // namespace orvalix::shell::gtk

G_GNUC_END_IGNORE_DEPRECATIONS
