/*
 * Makes a missing folder with one CREATE exchange under a 30 s limit, and tells from a refused
 * command whether creating the folder is what the server asks for.
 */
#include "imap/create_mailbox.hpp"

#include <chrono>
#include <vector>

#include "imap/errors.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;
using net::Failure;

constexpr auto kStep = 30s;

asio::awaitable<void> create_exchange(Session& session, const std::string& what, const std::string& folder) {
  const std::string verb = "CREATE";
  const std::vector<Arg> args{Arg::string(folder)};
  const Session::Handlers none;
  StatusResponse done;
  try {
    done = co_await session.run(verb, args, none);
  } catch (const Error& error) {
    throw Failure(what + " failed: " + error.what());
  }
  // A NO or BAD comes back as a status rather than as an exception, so it needs its own check.
  if (done.status != Status::Ok) throw Failure(what + " failed: " + completion_cause(done));
}

}  // namespace

// A BAD, a NO without a code, and a NO with another code all give false.
bool asks_to_create(const StatusResponse& completion) {
  return completion.status == Status::No && completion.code && completion.code->name == "TRYCREATE";
}

asio::awaitable<void> create_mailbox(Session& session, const std::string& folder) {
  const std::string what = "CREATE " + folder;
  co_await net::within(kStep, what, create_exchange(session, what, folder));
}

}  // namespace orvalix::imap
