#pragma once
// Helpers shared by the desktop facility tests: calling a facility command
// the way the bridge does and waiting on the GLib main context for answers.
#include <glib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/facility.hpp"

namespace orvalix::shell::testing {

// Iterates the default main context until `done` holds or the time is up.
inline bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(1000);
  }
  return true;
}

// One call, answered at once or later on the main context.
inline Outcome call(const FacilityRegistry& registry, std::string_view command, const Json& args,
                    const CallContext& ctx = {"main", 1}) {
  const FacilityCommand* body = registry.find(command);
  if (body == nullptr) return Outcome::failure("no such command: " + std::string(command));
  auto answer = std::make_shared<std::optional<Outcome>>();
  try {
    (*body)(ctx, args, [answer](Outcome o) { *answer = std::move(o); });
  } catch (const std::exception& e) {
    *answer = Outcome::failure(e.what());
  }
  if (!run_until([&] { return answer->has_value(); })) return Outcome::failure("no answer in time");
  return std::move(**answer);
}

struct Event {
  std::string label, name;
  Json payload;
};

// A scoped environment variable.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = g_getenv(name)) old_ = old;
    g_setenv(name, value.c_str(), TRUE);
  }
  ~ScopedEnv() {
    if (old_) g_setenv(name_, old_->c_str(), TRUE);
    else g_unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace orvalix::shell::testing
