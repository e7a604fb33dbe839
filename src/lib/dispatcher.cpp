#include "lib/dispatcher.hpp"

#include <exception>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace orvalix::host {

struct Dispatcher::Pool {
  explicit Pool(std::size_t n) : pool(n) {}
  asio::thread_pool pool;
};

Dispatcher::Dispatcher(const CommandTable& table, SyncHost& host, std::size_t workers)
    : table_(table), host_(host), pool_(std::make_unique<Pool>(workers)) {}

Dispatcher::~Dispatcher() { join(); }

void Dispatcher::join() { pool_->pool.join(); }

namespace {

template <class Body>
shell::Outcome run_guarded(Body&& body) {
  try {
    return shell::Outcome::success(body());
  } catch (const std::exception& e) {
    return shell::Outcome::failure(e.what());
  } catch (...) {
    return shell::Outcome::failure("unknown failure");
  }
}

}  // namespace

bool Dispatcher::dispatch_command(const shell::CallContext& ctx, std::string_view name, const Json& args,
                                  shell::Reply& reply) {
  const CommandTable::Entry* entry = table_.find(name);
  if (entry == nullptr) return false;
  if (entry->sync_body) {
    reply(run_guarded([&] { return entry->sync_body(host_, entry->name, args); }));
    return true;
  }
  // The task owns copies of everything it reads: the page's objects may be
  // gone by the time it runs or answers.
  if (entry->page_body) {
    asio::post(pool_->pool, [body = entry->page_body, command = entry->name, ctx, args, reply = std::move(reply)] {
      reply(run_guarded([&] { return body(ctx, command, args); }));
    });
    return true;
  }
  asio::post(pool_->pool, [body = entry->async_body, command = entry->name, args, reply = std::move(reply)] {
    reply(run_guarded([&] { return body(command, args); }));
  });
  return true;
}

}  // namespace orvalix::host
