/*
 * Turns the pages' dialog calls into native GTK dialogs, or into queued answers when a test
 * answers file is set. Showing a dialog does not wait for the user: what the response needs goes
 * into a heap request, passed as the data of the "response" signal and taken back and freed by the
 * handler, which then replies. Picked paths join the scope before the reply goes out, so a page
 * can use a path as soon as it has it. A cancelled file dialog is a success with null, not a
 * failure.
 */
#include "shell/gtk/dialog_facility.hpp"

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

#include "shell/facilities/test_dialog_answers.hpp"
#include "shell/fs_scope.hpp"
#include "shell/gtk/gobject_ptr.hpp"
#include "base/json_read.hpp"

namespace orvalix::shell::gtk {

namespace {

using json_read::optional_field;

struct FileDialogRequest {
  Reply reply;
  // Not owned, and may be null; picks are then reported without joining a scope.
  FsScope* scope;
  bool multiple = false;
  bool directory = false;
  bool recursive = false;
  bool save = false;
};

// Options may be nested under "options" or stand beside the other arguments; anything but an
// object there falls back to args. The result refers into args, so it must not be kept past the
// call.
const Json& options_of(const Json& args) {
  return args.contains("options") && args["options"].is_object() ? args["options"] : args;
}

// Extensions come without a dot: "png" becomes the pattern "*.png", while "*" stays as it is and
// matches every file. Entries that are not text are skipped.
void add_filters(GtkFileChooser* chooser, const Json& options) {
  if (!options.contains("filters") || !options["filters"].is_array()) return;
  for (const Json& f : options["filters"]) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, optional_field<std::string>(f, "name").value_or("").c_str());
    if (f.contains("extensions") && f["extensions"].is_array()) {
      for (const Json& ext : f["extensions"]) {
        if (!ext.is_string()) continue;
        const std::string pattern = ext.get<std::string>() == "*" ? "*" : "*." + ext.get<std::string>();
        gtk_file_filter_add_pattern(filter, pattern.c_str());
      }
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// Any response but accept, closing the window included, leaves the result null.
void on_file_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<FileDialogRequest> request(static_cast<FileDialogRequest*>(data));
  Json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    Json picked = Json::array();
    for (GSList* it = files; it; it = it->next) {
      const std::string path = static_cast<char*>(it->data);
      // Recursive counts only in a folder dialog: a picked file passes false here even if the page
      // asked for it.
      if (request->scope) request->scope->allow(path, request->directory && request->recursive);
      picked.push_back(path);
    }
    g_slist_free_full(files, g_free);
    // The shape follows the request, not the number of picks: with multiple, one file gives
    // ["/a/b.txt"]; without it, "/a/b.txt".
    if (!picked.empty()) result = request->multiple ? picked : picked[0];
  }
  // GTK keeps no reference of its own to a native dialog for us, so the one from its creation is
  // dropped here.
  g_object_unref(dialog);
  request->reply(Outcome::success(result));
}

GtkWindow* parent_of(Shell&, const CallContext&) { return nullptr; }

// A queued test answer stands for what the user picked: paths join the scope
// exactly as they do from the real dialog.
void answer_file_dialog_from_test(const std::filesystem::path& file, const FileDialogRequest& request) {
  Json answer;
  try {
    answer = take_test_dialog_answer(file);
  } catch (const std::exception& e) {
    request.reply(Outcome::failure(e.what()));
    return;
  }
  Json picked = Json::array();
  if (answer.is_string()) picked.push_back(answer);
  if (answer.is_array()) picked = answer;
  // Null stands for a cancelled dialog and passes with nothing picked. A number, an empty list, or
  // a list with an empty or non-text member is refused before any path joins the scope, so a bad
  // answer grants nothing.
  if (!answer.is_null() && (picked.empty() || !std::all_of(picked.begin(), picked.end(), [](const Json& p) {
                              return p.is_string() && !p.get<std::string>().empty();
                            }))) {
    request.reply(Outcome::failure("a test answer for a file dialog is a path, a list of paths or null"));
    return;
  }
  for (const Json& path : picked) {
    if (request.scope) request.scope->allow(path.get<std::string>(), request.directory && request.recursive);
  }
  Json result = nullptr;
  if (!picked.empty()) result = request.multiple ? picked : picked[0];
  request.reply(Outcome::success(result));
}

void open_file_dialog(Shell& shell, const FacilityEnvironment& env, const CallContext& ctx, const Json& args,
                      Reply reply, bool save) {
  const Json& o = options_of(args);
  auto request = std::make_unique<FileDialogRequest>();
  request->reply = std::move(reply);
  request->scope = env.fs_scope;
  request->save = save;
  request->multiple = !save && optional_field<bool>(o, "multiple").value_or(false);
  request->directory = !save && optional_field<bool>(o, "directory").value_or(false);
  request->recursive = optional_field<bool>(o, "recursive").value_or(false);
  // Checked only once the request is filled, so a test answer obeys the same multiple, directory
  // and recursive settings.
  if (auto file = test_dialog_answers_file()) {
    answer_file_dialog_from_test(*file, *request);
    return;
  }
  const std::string title = optional_field<std::string>(o, "title").value_or(save ? "Save" : "Open");
  const GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                      : request->directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                           : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent_of(shell, ctx), action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, request->multiple);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  // An existing folder is simply opened. For a save, "/home/u/out.zip" splits into the folder
  // "/home/u", used only if it exists, and the suggested name "out.zip", offered either way. For
  // an open, the file itself is preselected.
  if (auto path = optional_field<std::string>(o, "defaultPath")) {
    if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(chooser, path->c_str());
    } else if (save) {
      GCharPtr dir(g_path_get_dirname(path->c_str()));
      GCharPtr base(g_path_get_basename(path->c_str()));
      if (g_file_test(dir.get(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir.get());
      gtk_file_chooser_set_current_name(chooser, base.get());
    } else {
      gtk_file_chooser_set_filename(chooser, path->c_str());
    }
  }
  add_filters(chooser, o);
  g_signal_connect(dialog, "response", G_CALLBACK(on_file_response), request.release());
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

struct MessageRequest {
  Reply reply;
  bool answer_is_bool;
};

// Closing the window without a button gives none of the three yes responses, so it counts as no:
// false for ask and confirm, "Cancel" for message.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageRequest> request(static_cast<MessageRequest*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  const bool yes = response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES || response == GTK_RESPONSE_ACCEPT;
  request->reply(Outcome::success(request->answer_is_bool ? Json(yes) : Json(yes ? "Ok" : "Cancel")));
}

GtkMessageType message_type(const Json& o) {
  const std::string kind = optional_field<std::string>(o, "kind").value_or("info");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

// message: one button; ask: yes/no; confirm: ok/cancel.
void open_message_dialog(const Json& args, Reply reply, std::string_view variant) {
  const Json& o = options_of(args);
  const std::string message = json_read::field<std::string>(args.contains("message") ? args : o, "message");
  if (auto file = test_dialog_answers_file()) {
    try {
      const Json answer = take_test_dialog_answer(*file);
      if (!answer.is_boolean()) throw std::runtime_error("a test answer for a message dialog is true or false");
      const bool yes = answer.get<bool>();
      reply(Outcome::success(variant != "message" ? Json(yes) : Json(yes ? "Ok" : "Cancel")));
    } catch (const std::exception& e) {
      reply(Outcome::failure(e.what()));
    }
    return;
  }
  const std::string title = optional_field<std::string>(o, "title").value_or("Orvalix");
  // The text is an argument to "%s", so a percent sign in it, as in "50% done", is shown as it
  // stands and not read as a format.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, message_type(o), GTK_BUTTONS_NONE, "%s",
                                             message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  // Returns a string by value; the c_str() taken from it below lasts to the end of that statement,
  // and GTK copies the label within it.
  const auto label = [&](const char* key, const char* fallback) {
    return optional_field<std::string>(o, key).value_or(fallback);
  };
  // Pages may rename the buttons, but on_message_response decides by the response codes alone.
  if (variant == "message") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label("okLabel", "OK").c_str(), GTK_RESPONSE_OK);
  } else if (variant == "ask") {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label("cancelLabel", "No").c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), label("okLabel", "Yes").c_str(), GTK_RESPONSE_YES);
  } else {
    gtk_dialog_add_button(GTK_DIALOG(dialog), label("cancelLabel", "Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), label("okLabel", "OK").c_str(), GTK_RESPONSE_OK);
  }
  auto request = std::make_unique<MessageRequest>(MessageRequest{std::move(reply), variant != "message"});
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), request.release());
  gtk_widget_show(dialog);
}

}  // namespace

void register_dialog_facility(Shell& shell, const FacilityEnvironment& env) {
  // Both references are kept for as long as the command is registered, so shell and env must
  // outlive it.
  shell.facilities().add("dialog", "open", [&shell, &env](const CallContext& ctx, const Json& args, Reply reply) {
    open_file_dialog(shell, env, ctx, args, std::move(reply), false);
  });
  shell.facilities().add("dialog", "save", [&shell, &env](const CallContext& ctx, const Json& args, Reply reply) {
    open_file_dialog(shell, env, ctx, args, std::move(reply), true);
  });
  for (const char* variant : {"message", "ask", "confirm"}) {
    shell.facilities().add("dialog", variant, [variant](const CallContext&, const Json& args, Reply reply) {
      open_message_dialog(args, std::move(reply), variant);
    });
  }
}

}  // namespace orvalix::shell::gtk
