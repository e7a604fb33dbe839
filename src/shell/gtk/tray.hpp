#pragma once
#include <gtk/gtk.h>

#include "shell/gtk/shell.hpp"

namespace orvalix::shell::gtk {

// A notification-area icon (XEmbed status icon: it reports single and double
// clicks per button, which the menu rules need) with its context menu.
class Tray {
 public:
  Tray(TrayOptions options, const unsigned char* rgba, int size);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  void set_tooltip(std::string_view text);

 private:
  static gboolean on_button_press(GtkStatusIcon*, GdkEventButton* event, gpointer self);
  static void on_popup_menu(GtkStatusIcon*, guint button, guint time, gpointer self);
  static void on_item_activate(GtkMenuItem* item, gpointer self);

  TrayOptions options_;
  GtkStatusIcon* icon_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace orvalix::shell::gtk
