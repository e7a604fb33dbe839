/*
 * Lays eight invisible event boxes over a window's content, one for each edge and corner, and
 * turns a left press on one into a resize drag run by the window manager. The constructor builds
 * the boxes from kSpecs and stores on each the GdkWindowEdge that on_press later reads back. The
 * overlay holds the boxes; set_enabled only shows or hides them.
 */
#include "shell/gtk/resize_edges.hpp"

namespace orvalix::shell::gtk {

namespace {

constexpr int kEdge = 5;
constexpr int kCorner = 12;

struct EdgeSpec {
  GdkWindowEdge edge;
  GtkAlign halign, valign;
  int width, height;  // -1: stretch
};

// Corners come last because later overlay children lie above earlier ones: a press at (3, 3)
// reaches the 12-pixel corner, not the 5-pixel north or west strip.
constexpr EdgeSpec kSpecs[8] = {
    {GDK_WINDOW_EDGE_NORTH, GTK_ALIGN_FILL, GTK_ALIGN_START, -1, kEdge},
    {GDK_WINDOW_EDGE_SOUTH, GTK_ALIGN_FILL, GTK_ALIGN_END, -1, kEdge},
    {GDK_WINDOW_EDGE_WEST, GTK_ALIGN_START, GTK_ALIGN_FILL, kEdge, -1},
    {GDK_WINDOW_EDGE_EAST, GTK_ALIGN_END, GTK_ALIGN_FILL, kEdge, -1},
    {GDK_WINDOW_EDGE_NORTH_WEST, GTK_ALIGN_START, GTK_ALIGN_START, kCorner, kCorner},
    {GDK_WINDOW_EDGE_NORTH_EAST, GTK_ALIGN_END, GTK_ALIGN_START, kCorner, kCorner},
    {GDK_WINDOW_EDGE_SOUTH_WEST, GTK_ALIGN_START, GTK_ALIGN_END, kCorner, kCorner},
    {GDK_WINDOW_EDGE_SOUTH_EAST, GTK_ALIGN_END, GTK_ALIGN_END, kCorner, kCorner},
};

gboolean on_press(GtkWidget* strip, GdkEventButton* event, gpointer data) {
  // A double click also arrives as GDK_2BUTTON_PRESS; only the plain press may start a drag.
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
  const auto edge = static_cast<GdkWindowEdge>(GPOINTER_TO_INT(g_object_get_data(G_OBJECT(strip), "edge")));
  gtk_window_begin_resize_drag(GTK_WINDOW(data), edge, 1, static_cast<int>(event->x_root),
                               static_cast<int>(event->y_root), event->time);
  return TRUE;
}

}  // namespace

ResizeEdges::ResizeEdges(GtkWindow* window, GtkOverlay* overlay) : window_(window) {
  for (int i = 0; i < 8; ++i) {
    const EdgeSpec& s = kSpecs[i];
    GtkWidget* box = gtk_event_box_new();
    // Without a visible window the box paints nothing but still receives presses.
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(box), FALSE);
    gtk_event_box_set_above_child(GTK_EVENT_BOX(box), TRUE);
    gtk_widget_set_halign(box, s.halign);
    gtk_widget_set_valign(box, s.valign);
    gtk_widget_set_size_request(box, s.width, s.height);
    gtk_widget_add_events(box, GDK_BUTTON_PRESS_MASK);
    g_object_set_data(G_OBJECT(box), "edge", GINT_TO_POINTER(s.edge));
    g_signal_connect(box, "button-press-event", G_CALLBACK(on_press), window_);
    gtk_overlay_add_overlay(overlay, box);
    strips_[i] = box;
  }
}

void ResizeEdges::set_enabled(bool enabled) {
  for (GtkWidget* strip : strips_) gtk_widget_set_visible(strip, enabled);
}

}  // namespace orvalix::shell::gtk
