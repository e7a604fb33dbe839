#include "imap/store.hpp"

#include <cctype>
#include <chrono>
#include <vector>

#include "imap/blocking.hpp"
#include "imap/client.hpp"
#include "imap/create_mailbox.hpp"
#include "imap/errors.hpp"
#include "imap/flag_list.hpp"
#include "imap/session.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;
using net::Failure;

constexpr auto kStep = 30s;
const std::string kDeletionMark = "+FLAGS (\\Deleted)";

// One command of a step, read to its completion; untagged answers (the new
// flags after a STORE, EXPUNGE counts) are read and dropped. A failure of the
// exchange becomes "{what} failed: {cause}".
asio::awaitable<StatusResponse> exchange(Session& session, const std::string& what, const std::string& verb,
                                         const std::vector<Arg>& args, const Session::Handlers& handlers) {
  try {
    co_return co_await session.run(verb, args, handlers);
  } catch (const Error& error) {
    throw Failure(what + " failed: " + error.what());
  }
}

// As exchange, and the completion must be OK.
asio::awaitable<void> checked(Session& session, const std::string& what, const std::string& verb,
                              const std::vector<Arg>& args) {
  const Session::Handlers discard;
  StatusResponse done = co_await exchange(session, what, verb, args, discard);
  if (done.status != Status::Ok) throw Failure(what + " failed: " + completion_cause(done));
}

// A step of its own: one checked command under the step limit.
asio::awaitable<void> checked_step(Session& session, const std::string& what, const std::string& verb,
                                   const std::vector<Arg>& args) {
  co_await net::within(kStep, what, checked(session, what, verb, args));
}

asio::awaitable<void> select(Session& session, const std::string& folder) {
  const std::string what = "SELECT " + folder;
  const std::string verb = "SELECT";
  std::vector<Arg> args{Arg::string(folder)};
  co_await checked_step(session, what, verb, args);
}

bool announces(const std::string& capabilities, std::string_view wanted) {
  std::size_t pos = 0;
  while (pos < capabilities.size()) {
    std::size_t end = capabilities.find(' ', pos);
    if (end == std::string::npos) end = capabilities.size();
    std::string_view word(capabilities.data() + pos, end - pos);
    bool same = word.size() == wanted.size();
    for (std::size_t i = 0; same && i < word.size(); ++i) {
      same = std::toupper(static_cast<unsigned char>(word[i])) == wanted[i];
    }
    if (same) return true;
    pos = end + 1;
  }
  return false;
}

// Asked afresh: what the greeting announced may change after sign-in.
asio::awaitable<bool> has_uidplus(Session& session, const std::string& what) {
  std::string capabilities;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* data = std::get_if<OtherData>(&r); data && data->keyword == "CAPABILITY") {
      capabilities += " " + data->rest;
    }
  };
  const std::string verb = "CAPABILITY";
  const std::vector<Arg> none;
  StatusResponse done = co_await exchange(session, what, verb, none, handlers);
  if (done.status != Status::Ok) throw Failure(what + " failed: " + completion_cause(done));
  co_return announces(capabilities, "UIDPLUS");
}

const std::string kOthersMarked =
    "EXPUNGE failed: the server has no UIDPLUS and other messages of this folder are marked \\Deleted; "
    "expunging would remove them too";

// Whether any message outside the set carries \Deleted. A refused search
// ends the deletion: without its answer a plain EXPUNGE is not known to be safe.
asio::awaitable<bool> others_marked_deleted(Session& session, const std::string& what, const std::string& uid_set) {
  bool found = false;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* data = std::get_if<SearchData>(&r); data && !data->numbers.empty()) found = true;
  };
  const std::string verb = "UID SEARCH";
  std::vector<Arg> args{Arg::atom("DELETED NOT UID " + uid_set)};
  StatusResponse done = co_await exchange(session, what, verb, args, handlers);
  if (done.status != Status::Ok) throw Failure(what + " failed: " + completion_cause(done));
  co_return found;
}

// Only the chosen messages go. With UIDPLUS that is UID EXPUNGE; without it a
// plain EXPUNGE would also remove what another client marked \Deleted, so it
// runs only when nothing else is marked, and otherwise our mark is taken back
// and the deletion refused.
asio::awaitable<void> expunge_these(Session& session, const std::string& uid_set) {
  const std::string what = "EXPUNGE";
  if (co_await has_uidplus(session, what)) {
    const std::string verb = "UID EXPUNGE";
    std::vector<Arg> args{Arg::atom(uid_set)};
    co_await checked(session, what, verb, args);
  } else if (co_await others_marked_deleted(session, what, uid_set)) {
    const std::string verb = "UID STORE";
    std::vector<Arg> args{Arg::atom(uid_set), Arg::atom("-FLAGS (\\Deleted)")};
    co_await checked(session, what, verb, args);
    throw Failure(kOthersMarked);
  } else {
    const std::string verb = "EXPUNGE";
    const std::vector<Arg> none;
    co_await checked(session, what, verb, none);
  }
}

asio::awaitable<void> delete_steps(Session& session, const std::string& uid_set) {
  const std::string marking = "UID STORE +Deleted";
  const std::string verb = "UID STORE";
  std::vector<Arg> args{Arg::atom(uid_set), Arg::atom(kDeletionMark)};
  co_await checked_step(session, marking, verb, args);
  const std::string expunging = "EXPUNGE";
  co_await net::within(kStep, expunging, expunge_these(session, uid_set));
}

enum class MoveAnswer { Moved, Refused, NoSuchDestination };

// Moved, or refused (every refusal and broken exchange, which the copy route
// answers), or refused for want of the destination folder. Its time-out is
// thrown.
asio::awaitable<MoveAnswer> try_move(Session& session, const std::vector<Arg>& args) {
  const std::string verb = "UID MOVE";
  const Session::Handlers discard;
  try {
    StatusResponse done = co_await session.run(verb, args, discard);
    if (done.status == Status::Ok) co_return MoveAnswer::Moved;
    co_return asks_to_create(done) ? MoveAnswer::NoSuchDestination : MoveAnswer::Refused;
  } catch (const Error&) {
    co_return MoveAnswer::Refused;
  }
}

// UID COPY; a destination the server does not have is made and the copy
// tried once more.
asio::awaitable<void> copy_creating(Session& session, const std::vector<Arg>& args, const std::string& destination) {
  const std::string what = "UID COPY";
  const Session::Handlers discard;
  StatusResponse done = co_await net::within(kStep, what, exchange(session, what, what, args, discard));
  if (asks_to_create(done)) {
    co_await create_mailbox(session, destination);
    done = co_await net::within(kStep, what, exchange(session, what, what, args, discard));
  }
  if (done.status != Status::Ok) throw Failure(what + " failed: " + completion_cause(done));
}

// Each command takes its UIDs in parts short enough for any server's line
// limit (uid_set_texts), one after the other on the one connection.
asio::awaitable<void> set_flags_command(ImapConfig config, std::string folder, std::vector<std::string> uid_sets,
                                        std::string item) {
  Session session = co_await connect(config);
  co_await select(session, folder);
  const std::string what = "UID STORE";
  for (const std::string& uid_set : uid_sets) {
    std::vector<Arg> args{Arg::atom(uid_set), Arg::atom(item)};
    co_await checked_step(session, what, what, args);
  }
  co_await logout(session);
}

asio::awaitable<void> move_command(ImapConfig config, std::string folder, std::vector<std::string> uid_sets,
                                   std::string destination) {
  Session session = co_await connect(config);
  co_await select(session, folder);
  for (const std::string& uid_set : uid_sets) {
    std::vector<Arg> args{Arg::atom(uid_set), Arg::string(destination)};
    const std::string moving = "UID MOVE";
    MoveAnswer answer = co_await net::within(kStep, moving, try_move(session, args));
    if (answer == MoveAnswer::NoSuchDestination) {
      co_await create_mailbox(session, destination);
      answer = co_await net::within(kStep, moving, try_move(session, args));
    }
    if (answer != MoveAnswer::Moved) {
      co_await copy_creating(session, args, destination);
      co_await delete_steps(session, uid_set);
    }
  }
  co_await logout(session);
}

asio::awaitable<void> delete_command(ImapConfig config, std::string folder, std::vector<std::string> uid_sets) {
  Session session = co_await connect(config);
  co_await select(session, folder);
  for (const std::string& uid_set : uid_sets) co_await delete_steps(session, uid_set);
  co_await logout(session);
}

}  // namespace

void run_set_flags(const ImapConfig& config, std::string_view folder, std::span<const std::uint32_t> uids,
                   std::span<const std::string> flags, bool add) {
  if (uids.empty()) return;
  std::string item;
  try {
    item = store_item(add, flags);
  } catch (const ValidationError& error) {
    throw Failure(std::string("UID STORE failed: validate: ") + error.what());
  }
  run_on_own_loop(set_flags_command(config, std::string(folder), uid_set_texts(uids), std::move(item)));
}

void run_move_messages(const ImapConfig& config, std::string_view folder, std::span<const std::uint32_t> uids,
                       std::string_view destination) {
  if (uids.empty()) return;
  run_on_own_loop(move_command(config, std::string(folder), uid_set_texts(uids), std::string(destination)));
}

void run_delete_messages(const ImapConfig& config, std::string_view folder, std::span<const std::uint32_t> uids) {
  if (uids.empty()) return;
  run_on_own_loop(delete_command(config, std::string(folder), uid_set_texts(uids)));
}

}  // namespace orvalix::imap
