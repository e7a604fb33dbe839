// orvalix-testhost: the native command table and the facilities that need no
// window, served over JSON lines on stdin/stdout, so page tests call the real
// native code.
//
// Request:  {"id":1,"cmd":"set_tray_tooltip","args":{},"label":"main","origin":"own","page":1}
// Answer:   {"id":1,"ok":true,"value":null} or {"id":1,"ok":false,"error":"…"}
// A line the envelope reader refuses is answered at once, with its id when
// that was readable and null otherwise.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <variant>

#include "base/log.hpp"
#include "config/builtin_config.hpp"
#include "lib/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "lib/host.hpp"
#include "shell/bridge.hpp"
#include "shell/bridge_message.hpp"
#include "shell/facilities/environment.hpp"
#include "shell/facilities/facilities.hpp"
#include "shell/facilities/http.hpp"
#include "shell/fs_scope.hpp"
#include "shell/facilities/updater.hpp"

namespace {

using orvalix::shell::Json;

// No windows and no tray here: the chores find nothing to act on.
class HeadlessHost final : public orvalix::host::SyncHost {
 public:
  void open_devtools() override {}
  void close_splashscreen() override {}
  void set_tray_tooltip(std::string_view) override { throw orvalix::host::CommandError("Tray icon not found"); }
};

class Output {
 public:
  void answer(const Json& id, const orvalix::shell::Outcome& outcome) {
    orvalix::shell::OrderedJson line = {{"id", id}, {"ok", outcome.ok}};
    if (outcome.ok)
      line["value"] = outcome.value;
    else
      line["error"] = outcome.error;
    const std::string text = line.dump(-1, ' ', false, orvalix::shell::OrderedJson::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    std::cout << text << '\n' << std::flush;
  }

 private:
  std::mutex mutex_;
};

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  // Reading stdin would otherwise flush cout first, outside Output's lock,
  // while a worker thread writes an answer: lines got written twice.
  std::cin.tie(nullptr);
  const auto config = orvalix::config::build_config();
  // Before the facilities: their workers may still answer while they stop.
  Output out;
  auto desktop = orvalix::shell::make_desktop_environment(config);
  // Page tests reach loopback fakes of outside services under the services'
  // own addresses; only the test host lets the environment map them.
  desktop.env.http_test_origins = orvalix::shell::test_origins_from_environment();
  desktop.env.http_test_connect_to = orvalix::shell::test_connect_to_from_environment();
  desktop.env.http_test_ca_file = orvalix::shell::test_ca_file_from_environment();
  // The program's log file, where the program keeps it, so page tests can
  // read what native code logged. Not on stdout: that carries the answers.
  orvalix::log::Config logging;
  logging.file = orvalix::host::log_file(config);
  logging.to_stdout = false;
  orvalix::log::install(orvalix::log::Logger::open(logging));
  orvalix::shell::FsScope& scope = *desktop.scope;

  orvalix::shell::FacilityRegistry facilities;
  orvalix::shell::register_headless_facilities(facilities, desktop.env);
  // Page tests serve and sign releases of their own on loopback: only the
  // test host lets the environment name the endpoints and the key.
  orvalix::shell::register_updater_facility(
      facilities, orvalix::shell::UpdaterSettings::from_config(desktop.env).with_test_overrides());
  orvalix::host::register_archive_facility(facilities, scope);
  // No other pages here to deliver events to: emitting succeeds and reaches nobody.
  for (const char* name : {"listen", "unlisten", "emit", "emit_to"}) {
    facilities.add("event", name, [](const orvalix::shell::CallContext&, const Json&, orvalix::shell::Reply reply) {
      reply(orvalix::shell::Outcome::success(nullptr));
    });
  }

  const auto table = orvalix::host::build_command_table(*desktop.held);
  HeadlessHost host;
  orvalix::host::Dispatcher dispatcher(table, host, 8);
  orvalix::shell::Bridge bridge(
      orvalix::shell::Capabilities::builtin(), facilities,
      [&](const orvalix::shell::CallContext& ctx, std::string_view name, const Json& args,
          orvalix::shell::Reply& reply) { return dispatcher.dispatch_command(ctx, name, args, reply); });

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    auto read = orvalix::shell::read_bridge_message(line);
    line.clear();
    if (auto* error = std::get_if<orvalix::shell::BridgeMessageError>(&read)) {
      out.answer(error->id, orvalix::shell::Outcome::failure(std::move(error->text)));
      continue;
    }
    auto& request = std::get<orvalix::shell::BridgeMessage>(read);
    const Json id = request.id;
    orvalix::shell::CallContext ctx{request.label.value_or("main"), request.page.value_or(1)};
    const bool own_origin = request.own_origin.value_or(true);
    const std::string& cmd = request.command;
    // The test host's own controls, for what the program does from its GUI:
    // a pick in a dialog, and a page going away.
    if (cmd == "testhost:allow_path" || cmd == "testhost:close_page") {
      try {
        const Json& args = request.args;
        if (cmd == "testhost:allow_path")
          scope.allow(args.at("path").get<std::string>(), args.value("recursive", false));
        else
          facilities.page_closed(ctx);
        out.answer(id, orvalix::shell::Outcome::success(nullptr));
      } catch (const std::exception& e) {
        out.answer(id, orvalix::shell::Outcome::failure(e.what()));
      }
      continue;
    }
    bridge.call(ctx, own_origin, cmd, request.args,
                [&out, id](orvalix::shell::Outcome outcome) { out.answer(id, outcome); });
  }
  // End of input: let running commands answer before the process ends.
  dispatcher.join();
  return 0;
}
