/*
 * Sends messages to a mail folder with APPEND, either one decoded from base64url or a batch fed by
 * callbacks. Both entry points run a coroutine on a loop of their own: it connects, passes each
 * message through the same exchange under a time limit and logs out only if nothing was thrown.
 * The message is moved, not copied, between the layers, and is handed back after a refusal so that
 * it can be sent again. The server's completion is finally read for the place where the message
 * was stored.
 */
#include "imap/append.hpp"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include "imap/base64url.hpp"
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

// One limit over the whole exchange, upload included.
constexpr auto kAppend = 120s;

// The command line, the server's go-ahead, the message and CR LF, then the
// completion. A server that refuses at once (NO [TRYCREATE] for a missing
// folder) completes the command instead of the go-ahead; the message is then
// handed back in `message` for another try.
asio::awaitable<StatusResponse> append_exchange(Session& session, const std::string& folder,
                                                const std::optional<std::string>& flags, std::string& message,
                                                std::optional<std::int64_t> date_ms) {
  const std::string what = "APPEND";
  std::vector<Arg> args{Arg::string(folder)};
  try {
    // Sent as an atom because a flag list must not be quoted. The text is rebuilt from the parsed
    // flags, so the caller's own spelling never reaches the wire.
    if (flags) args.push_back(Arg::atom(flag_list_text(parse_flag_list(*flags))));
  } catch (const ValidationError& error) {
    // Thrown before anything is sent, so the session stays in step and a batch can go on with its
    // next message.
    throw Failure(what + " failed: validate: " + error.what());
  }
  // IMAP fixes the order: folder, flags, date, then the literal.
  if (date_ms) args.push_back(Arg::string(append_date_time(*date_ms)));
  // Must stay the last argument, since the refusal path takes the text back from args.back().
  // `message` is given up from here on.
  args.push_back(Arg{Arg::Kind::Literal, std::move(message)});
  const Session::Handlers none;
  StatusResponse done;
  try {
    done = co_await session.run(what, args, none);
  } catch (const Error& error) {
    // On this path the message is not handed back; only a completed command that was refused
    // returns it.
    throw Failure(what + " failed: " + error.what());
  }
  if (done.status != Status::Ok) message = std::move(args.back().text);
  co_return done;
}

// With `create_missing`, a folder the server does not have is made and the
// message sent once more.
asio::awaitable<std::optional<AppendUid>> append(Session& session, const std::string& folder, const std::optional<std::string>& flags,
                             std::string& message, std::optional<std::int64_t> date_ms, bool create_missing) {
  const std::string what = "APPEND";
  StatusResponse done = co_await append_exchange(session, folder, flags, message, date_ms);
  // At most one retry: a second refusal, even another TRYCREATE, falls through to the failure
  // below.
  if (create_missing && asks_to_create(done)) {
    co_await create_mailbox(session, folder);
    // The first exchange put the text back into `message`, so this sends the full message again;
    // flags and date are encoded anew.
    done = co_await append_exchange(session, folder, flags, message, date_ms);
  }
  if (done.status != Status::Ok) throw Failure(what + " failed: " + completion_cause(done));
  // None here still means stored: the server just didn't say where.
  co_return append_uid_of(done);
}

// Parameters are taken by value so that the coroutine owns them while it is suspended.
asio::awaitable<std::optional<AppendUid>> append_command(ImapConfig config, std::string folder, std::optional<std::string> flags,
                                     std::string raw) {
  Session session = co_await connect(config);
  std::string message;
  try {
    message = base64url_decode(raw);
  } catch (const Base64UrlError& error) {
    throw Failure(std::string("base64url decode failed: ") + error.what());
  }
  // Swapping with an empty string gives up the buffer; clear() would normally keep its capacity.
  std::string().swap(raw);  // the message is held once, decoded
  const std::string what = "APPEND";
  // The limit spans both tries and the CREATE between them, not each one separately.
  auto stored = co_await net::within(kAppend, what, append(session, folder, flags, message, std::nullopt, true));
  co_await logout(session);
  co_return stored;
}

// A refusal keeps the session in step and fails only its message; a broken
// exchange (the session out of step) fails the rest of the batch.
asio::awaitable<void> append_batch_command(ImapConfig config, std::string folder, std::size_t count,
                                           std::function<AppendItem(std::size_t)> next,
                                           std::function<void(std::size_t, AppendOutcome)> done) {
  Session session = co_await connect(config);
  const std::string what = "APPEND";
  for (std::size_t i = 0; i < count; ++i) {
    AppendItem item;
    try {
      // Asked for only when its turn comes, so the batch holds one message at a time.
      item = next(i);
    } catch (const std::exception& error) {
      // The server has seen nothing of this message, so the connection needs no check before going
      // on.
      done(i, AppendOutcome{std::nullopt, std::string(error.what())});
      continue;
    }
    std::optional<std::string> failed;
    std::optional<AppendUid> stored;
    try {
      // Passes false: a missing folder is not created here, and each message is refused on its
      // own.
      stored = co_await net::within(kAppend, what, append(session, folder, item.flags, item.message, item.date_ms, false));
    } catch (const Failure& error) {
      // After a broken exchange the next reply could belong to the old command. With five messages
      // and a break at i = 2, done has heard 0 and 1 and is not called for 2, 3 or 4.
      if (!session.in_step()) throw;
      failed = error.what();
    }
    // A refused message was handed back and is still full, so it is freed before the callback
    // runs.
    std::string().swap(item.message);
    done(i, AppendOutcome{stored, failed});
  }
  co_await logout(session);
}

// A decimal from 1 to 2^32 - 1 filling the whole of `text`.
std::optional<std::uint32_t> nonzero_u32(std::string_view text) {
  std::uint32_t value = 0;
  if (text.empty() || text.front() == '+' || text.front() == '-') return std::nullopt;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Requires the parse to reach the end: "12x" stops at the x, 4294967296 is out of range, and
  // both give none.
  if (error != std::errc() || end != text.data() + text.size() || value == 0) return std::nullopt;
  return value;
}

}  // namespace

std::string append_date_time(std::int64_t unix_ms) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::int64_t seconds = unix_ms / 1000;
  // Division truncates toward zero: -1 ms gives 0 with remainder -1, so it is lowered to -1, which
  // is 31-Dec-1969 23:59:59.
  if (unix_ms % 1000 < 0) --seconds;  // rounded down, before 1970 too
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  // The reentrant form fills a local tm, so worker threads don't share gmtime's static buffer.
  gmtime_r(&t, &tm);
  char out[40];
  std::snprintf(out, sizeof out, "%02d-%s-%04d %02d:%02d:%02d +0000", tm.tm_mday, kMonths[tm.tm_mon],
                tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return out;
}

void run_append_batch(const ImapConfig& config, std::string_view folder, std::size_t count,
                      const std::function<AppendItem(std::size_t)>& next,
                      const std::function<void(std::size_t, AppendOutcome)>& done) {
  // An empty batch opens no connection.
  if (count == 0) return;
  // The callbacks are copied, but whatever they refer to must live until this call returns.
  run_on_own_loop(append_batch_command(config, std::string(folder), count, next, done));
}

std::optional<AppendUid> append_uid_of(const StatusResponse& completion) {
  if (completion.status != Status::Ok || !completion.code || completion.code->name != "APPENDUID") return std::nullopt;
  const std::string_view args = completion.code->args;
  const auto blank = args.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  // The wire puts uidvalidity first, the struct puts uid first. "38505 3955" gives uid 3955;
  // "38505 3955:3957" fails at the colon and gives none.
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
