#pragma once
#include <gtk/gtk.h>

namespace orvalix::shell::gtk {

// Thin input strips over a frameless window's edges and corners that start a
// resize drag, since without the native frame the window has no handles.
class ResizeEdges {
 public:
  ResizeEdges(GtkWindow* window, GtkOverlay* overlay);
  void set_enabled(bool enabled);

 private:
  GtkWindow* window_;
  GtkWidget* strips_[8] = {};
};

}  // namespace orvalix::shell::gtk
