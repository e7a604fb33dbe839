#include "imap/append.hpp"

#include <charconv>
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
asio::awaitable<std::optional<AppendUid>> append(Session& session, const std::string& folder, const std::optional<std::string>& flags,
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
  co_return append_uid_of(done);
}

asio::awaitable<std::optional<AppendUid>> append_command(ImapConfig config, std::string folder, std::optional<std::string> flags,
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
  auto stored = co_await net::within(kAppend, what, append(session, folder, flags, message));
  co_await logout(session);
  co_return stored;
}

// A decimal from 1 to 2^32 - 1 filling the whole of `text`.
std::optional<std::uint32_t> nonzero_u32(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<AppendUid> append_uid_of(const StatusResponse& completion) {
  if (completion.status != Status::Ok || !completion.code || completion.code->name != "APPENDUID") return std::nullopt;
  const std::string_view args = completion.code->args;
  const auto blank = args.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  auto uidvalidity = nonzero_u32(args.substr(0, blank));
  auto uid = nonzero_u32(args.substr(blank + 1));
  if (!uidvalidity || !uid) return std::nullopt;
  return AppendUid{*uid, *uidvalidity};
}

OrderedJson to_json(const std::optional<AppendUid>& stored) {
  if (!stored) return OrderedJson(nullptr);
  OrderedJson j;
  j["uid"] = stored->uid;
  j["uidvalidity"] = stored->uidvalidity;
  return j;
}

std::optional<AppendUid> run_append_message(const ImapConfig& config, std::string_view folder,
                                            const std::optional<std::string>& flags, std::string_view raw_message) {
  return run_on_own_loop(append_command(config, std::string(folder), flags, std::string(raw_message)));
}

}  // namespace orvalix::imap
