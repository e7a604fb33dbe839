#pragma once
#include "shell/facilities/environment.hpp"
#include "shell/gtk/shell.hpp"

namespace orvalix::shell::gtk {

// "dialog:open", "dialog:save", "dialog:message", "dialog:ask", "dialog:confirm"
// as GTK dialogs. What the user picks in an open or save dialog joins the
// file-system scope: a file by itself, a folder with its entries (or with
// everything below it when the page asked for recursive access).
void register_dialog_facility(Shell& shell, const FacilityEnvironment& env);

}  // namespace orvalix::shell::gtk
