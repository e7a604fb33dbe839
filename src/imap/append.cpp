#include "imap/append.hpp"

#include <chrono>
#include <vector>

#include "imap/base64url.hpp"
#include "imap/blocking.hpp"
#include "imap/client.hpp"
#include "imap/errors.hpp"
#include "imap/flag_list.hpp"
#include "imap/session.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;
using net::Failure;

// One limit over the whole exchange, upload included.
constexpr auto kAppend = 120s;

// The command line, the server's go-ahead, the message and CR LF, then the
// completion. A server that refuses at once (NO [TRYCREATE] for a missing
// folder) completes the command instead of the go-ahead; its answer is the
// cause.
asio::awaitable<void> append(Session& session, const std::string& folder, const std::optional<std::string>& flags,
                             std::string& message) {
  const std::string what = "APPEND";
  std::vector<Arg> args{Arg::string(folder)};
  try {
    if (flags) args.push_back(Arg::atom(flag_list_text(parse_flag_list(*flags))));
  } catch (const ValidationError& error) {
    throw Failure(what + " failed: validate: " + error.what());
  }
  args.push_back(Arg{Arg::Kind::Literal, std::move(message)});
  const Session::Handlers none;
  StatusResponse done;
  try {
    done = co_await session.run(what, args, none);
  } catch (const Error& error) {
    throw Failure(what + " failed: " + error.what());
  }
  if (done.status != Status::Ok) throw Failure(what + " failed: " + completion_cause(done));
}

asio::awaitable<void> append_command(ImapConfig config, std::string folder, std::optional<std::string> flags,
                                     std::string raw) {
  Session session = co_await connect(config);
  std::string message;
  try {
    message = base64url_decode(raw);
  } catch (const Base64UrlError& error) {
    throw Failure(std::string("base64url decode failed: ") + error.what());
  }
  std::string().swap(raw);  // the message is held once, decoded
  const std::string what = "APPEND";
  co_await net::within(kAppend, what, append(session, folder, flags, message));
  co_await logout(session);
}

}  // namespace

void run_append_message(const ImapConfig& config, std::string_view folder, const std::optional<std::string>& flags,
                        std::string_view raw_message) {
  run_on_own_loop(append_command(config, std::string(folder), flags, std::string(raw_message)));
}

}  // namespace orvalix::imap
