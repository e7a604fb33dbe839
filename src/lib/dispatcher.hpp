#pragma once
// The host's command dispatcher: synchronous commands run on the calling
// (main) thread, asynchronous ones as one task each on the worker pool.
#include <memory>
#include <string_view>

#include "lib/command_table.hpp"
#include "shell/call_context.hpp"

namespace orvalix::host {

class Dispatcher {
 public:
  Dispatcher(const CommandTable& table, SyncHost& host, std::size_t workers);
  ~Dispatcher();
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // False for a name that is not in the table; otherwise the reply is taken
  // over (answered now for a synchronous command, later for an async one).
  bool dispatch_command(const shell::CallContext& ctx, std::string_view name, const Json& args,
                        shell::Reply& reply);

  // Waits for the running tasks (process end).
  void join();

 private:
  struct Pool;
  const CommandTable& table_;
  SyncHost& host_;
  std::unique_ptr<Pool> pool_;
};

}  // namespace orvalix::host
