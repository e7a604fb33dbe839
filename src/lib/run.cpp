#include <glib.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <thread>

#include "lib/command_table.hpp"
#include "lib/deep_link.hpp"
#include "lib/dispatcher.hpp"
#include "lib/heap.hpp"
#include "lib/host.hpp"
#include "shell/csp.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/facilities/notification.hpp"
#include "shell/gtk/dialog_facility.hpp"
#include "shell/gtk/engine_version.hpp"
#include "shell/gtk/global_shortcut.hpp"
#include "shell/gtk/window_facility.hpp"
#include "base/log.hpp"
#include "shell/single_instance.hpp"

namespace orvalix::host {

void fatal(std::string_view report) {
  std::cerr << report << std::endl;
  std::_Exit(101);
}

namespace {

constexpr std::size_t kConfigStack = 8 * 1024 * 1024;

struct ConfigJob {
  std::optional<config::BuiltInConfig> result;
  std::string failure;
};

void* build_config_thread(void* data) {
  auto* job = static_cast<ConfigJob*>(data);
  try {
    job->result = config::build_config();
  } catch (const std::exception& e) {
    job->failure = e.what();
  }
  return nullptr;
}

// The configuration builds its large constant tables on a thread of its own
// with an 8 MiB stack; the main thread waits for it.
config::BuiltInConfig build_config_on_big_stack() {
  ConfigJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kConfigStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, build_config_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc));
  pthread_setname_np(thread, "gen-config");
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::cerr << "the generated configuration failed while it was being created: " << job.failure << std::endl;
    std::_Exit(101);
  }
  return std::move(*job.result);
}

// What the synchronous commands act on.
class WindowChores final : public SyncHost {
 public:
  WindowChores(shell::gtk::Shell& shell, bool hidden) : shell_(shell), hidden_(hidden) {}
  void open_devtools() override { shell_.open_devtools("main"); }
  void close_splashscreen() override {
    shell_.close("splashscreen");
    if (hidden_) return;
    shell_.show("main");
    shell_.focus("main");
  }
  void set_tray_tooltip(std::string_view tooltip) override {
    try {
      shell_.set_tray_tooltip("main-tray", tooltip);
    } catch (const std::exception& e) {
      throw CommandError(e.what());
    }
  }

 private:
  shell::gtk::Shell& shell_;
  bool hidden_;
};

// The web view's automation (WebDriver) is only ever switched on for the
// test harness, which sets this variable and runs the driver.
bool automation_requested() {
  const char* flag = std::getenv("ORVALIX_TEST_AUTOMATION");
  return flag != nullptr && std::strcmp(flag, "1") == 0 && std::getenv("WEBKIT_INSPECTOR_SERVER") != nullptr;
}

// ORVALIX_TEST_CSP_ORIGIN names a loopback server (http://127.0.0.1:<port>)
// that the window's policy admits in every fetch directive. Honoured only
// under the test harness's automation, so that tests of the message view
// check the program's own blocking rather than the window's policy. Empty
// when not asked for.
std::string test_window_policy(std::string_view policy) {
  const char* origin = std::getenv("ORVALIX_TEST_CSP_ORIGIN");
  if (origin == nullptr || *origin == '\0' || !automation_requested()) return {};
  try {
    return shell::admit_test_origin(policy, origin);
  } catch (const std::exception& e) {
    fatal(std::string("error while running application: ") + e.what());
  }
  return {};
}

// Starts the program anew with the same arguments.
bool restart_process(const std::vector<std::string>& args, std::string& failure) {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  std::vector<std::string> argv_text = args;
  if (!ec) argv_text.at(0) = exe.string();
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    failure = error ? error->message : "restart failed";
    g_clear_error(&error);
    return false;
  }
  return true;
}

}  // namespace

void run(int argc, char** argv) {
  limit_heap_arenas();
  // The desktop's counterpart of an application user model ID: the program
  // class (WM_CLASS) and name that desktop entries match.
  config::BuiltInConfig config = build_config_on_big_stack();
  // Outlives the shell, which reads the policy through the configuration.
  const std::string test_policy = test_window_policy(config.content_security_policy);
  if (!test_policy.empty()) config.content_security_policy = test_policy;
  g_set_prgname(std::string(config.identifier).c_str());
  g_set_application_name(std::string(config.product_name).c_str());

  std::vector<std::string> args(argv, argv + argc);

  // Facilities in their order; the single-instance guard first, before any
  // window or display exists.
  std::optional<shell::SingleInstance> guard;
  try {
    guard.emplace(shell::SingleInstance::acquire(shell::instance_folder(config.identifier), args));
  } catch (const std::exception& e) {
    fatal(std::string("error while running application: ") + e.what());
  }
  if (guard->role() == shell::SingleInstance::Role::Forwarded) std::_Exit(0);

  std::optional<shell::gtk::Shell> shell_holder;
  try {
    shell_holder.emplace(shell::gtk::Shell::Options{&config, args, automation_requested()});
  } catch (const std::exception& e) {
    fatal(std::string("error while running application: ") + e.what());
  }
  shell::gtk::Shell& shell = *shell_holder;
  HostState host{config, shell, args};

  shell.watch_fd(guard->listen_fd(), [&] {
    if (auto forwarded = guard->accept_one()) on_second_instance(host, *forwarded);
  });
  // The facilities in the table's order after the guard: launch at login,
  // deep links, the global shortcut, the SQL bridge, notifications, opener,
  // dialogs, files, HTTP, updater, process, OS.
  shell::DesktopEnvironment desktop = shell::make_desktop_environment(config);
  desktop.env.emit = [&shell](std::string_view event, const Json& payload) { shell.emit(event, payload); };
  desktop.env.emit_to = [&shell](std::string_view label, std::string_view event, const Json& payload) {
    shell.emit_to(label, event, payload);
  };
  shell::register_headless_facilities(shell.facilities(), desktop.env);
  register_archive_facility(shell.facilities(), *desktop.scope);
  register_deep_links(shell, config, args);
  shell::gtk::register_global_shortcut_facility(shell.facilities(), desktop.env);
  shell::register_notification_facility(shell.facilities(), desktop.env);
  shell::gtk::register_dialog_facility(shell, desktop.env);
  shell.facilities().add("process", "restart", [&](const shell::CallContext&, const Json&, shell::Reply reply) {
    // The guard goes first: a new process that found it still held would
    // forward its arguments to this one and end, and then both would be gone.
    guard->release();
    std::string failure;
    if (!restart_process(args, failure)) {
      reply(shell::Outcome::failure(failure));
      return;
    }
    reply(shell::Outcome::success(nullptr));
    shell.exit(0);
  });
  shell::gtk::register_window_facilities(shell);
  shell::gtk::register_engine_version(shell.facilities());

  const CommandTable table = build_command_table(*desktop.held);
  WindowChores chores(shell, launched_hidden(args));
  Dispatcher dispatcher(table, chores, std::max(4u, std::thread::hardware_concurrency()));
  shell.set_dispatcher([&](const shell::CallContext& ctx, std::string_view name, const Json& a, shell::Reply& reply) {
    return dispatcher.dispatch_command(ctx, name, a, reply);
  });
  shell.set_close_handler([&](std::string_view label) { return on_main_close_requested(host, label); });

  const int code = shell.run([&] {
    const auto& w = config.main_window;
    shell::gtk::WindowOptions main;
    main.label = std::string(w.label);
    main.url = std::string(w.url);
    main.title = std::string(w.title);
    main.width = w.width;
    main.height = w.height;
    main.min_width = w.min_width;
    main.min_height = w.min_height;
    main.decorations = w.decorations;
    // A hidden start never maps the window, rather than flashing it.
    main.visible = !launched_hidden(args);
    try {
      shell.create_window(main);
      setup_app(host);
    } catch (const std::exception& e) {
      fatal(std::string("Failed to setup app: error encountered during setup hook: ") + e.what());
    }
  });
  // Nothing runs after the loop: the process ends with the code asked for.
  std::fflush(stdout);
  std::_Exit(code);
}

}  // namespace orvalix::host
