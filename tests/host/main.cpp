// orvalix-testhost: the native command table and the facilities that need no
// window, served over JSON lines on stdin/stdout, so page tests call the real
// native code.
//
// Request:  {"id":1,"cmd":"set_tray_tooltip","args":{},"label":"main","origin":"own"}
// Answer:   {"id":1,"ok":true,"value":null} or {"id":1,"ok":false,"error":"…"}
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>

#include "config/builtin_config.hpp"
#include "lib/command_table.hpp"
#include "lib/dispatcher.hpp"
#include "shell/bridge.hpp"
#include "lib/host.hpp"
#include "shell/facilities/environment.hpp"
#include "shell/facilities/facilities.hpp"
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
  orvalix::shell::FsScope& scope = *desktop.scope;

  orvalix::shell::FacilityRegistry facilities;
  orvalix::shell::register_headless_facilities(facilities, desktop.env);
  // Page tests serve and sign releases of their own on loopback: only the
  // test host lets the environment name the endpoints and the key.
  orvalix::shell::register_updater_facility(
      facilities, orvalix::shell::UpdaterSettings::from_config(desktop.env).with_test_overrides());
  // No other pages here to deliver events to: emitting succeeds and reaches nobody.
  for (const char* name : {"listen", "unlisten", "emit", "emit_to"}) {
    facilities.add("event", name, [](const orvalix::shell::CallContext&, const Json&, orvalix::shell::Reply reply) {
      reply(orvalix::shell::Outcome::success(nullptr));
    });
  }

  const auto table = orvalix::host::build_command_table();
  HeadlessHost host;
  orvalix::host::Dispatcher dispatcher(table, host, 8);
  orvalix::shell::Bridge bridge(
      orvalix::shell::Capabilities::builtin(), facilities,
      [&](const orvalix::shell::CallContext& ctx, std::string_view name, const Json& args,
          orvalix::shell::Reply& reply) { return dispatcher.dispatch_command(ctx, name, args, reply); });

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
      out.answer(nullptr, orvalix::shell::Outcome::failure("testhost: a request is one JSON object per line"));
      continue;
    }
    const Json id = request.value("id", Json());
    orvalix::shell::CallContext ctx{request.value("label", std::string("main")), request.value("page", 1ull)};
    const bool own_origin = request.value("origin", std::string("own")) == "own";
    const std::string cmd = request.value("cmd", std::string());
    // The test host's own controls, for what the program does from its GUI:
    // a pick in a dialog, and a page going away.
    if (cmd == "testhost:allow_path" || cmd == "testhost:close_page") {
      try {
        const Json args = request.value("args", Json::object());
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
    bridge.call(ctx, own_origin, request.value("cmd", std::string()), request.value("args", Json::object()),
                [&out, id](orvalix::shell::Outcome outcome) { out.answer(id, outcome); });
  }
  // End of input: let running commands answer before the process ends.
  dispatcher.join();
  return 0;
}
