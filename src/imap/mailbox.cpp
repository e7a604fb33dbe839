/*
 * Runs SELECT, UID SEARCH and UID FETCH on a session and gathers their untagged responses, then
 * offers readers that pull typed values out of one fetch response. Each command fills a local
 * result through handlers that capture it by reference, so the result must outlive the awaited
 * run. A folder has to be selected before the UID commands, which act on the selected folder.
 */
#include "imap/mailbox.hpp"

#include <chrono>

#include "imap/raw_line.hpp"
#include "net/time_limit.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;

std::optional<std::uint64_t> code_number(const ResponseCode& code) {
  if (code.args.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : code.args) {
    if (c < '0' || c > '9') return std::nullopt;
    // Tests before multiplying, so the value cannot overflow: after 1844674407370955161 a final 5
    // gives exactly UINT64_MAX, while a 6 is refused.
    if (value > (UINT64_MAX - static_cast<std::uint64_t>(c - '0')) / 10) return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Zero stands for a number that is missing, malformed or too large for 32 bits.
std::uint32_t u32_or_0(std::optional<std::uint64_t> value) {
  return value && *value <= UINT32_MAX ? static_cast<std::uint32_t>(*value) : 0;
}

}  // namespace

asio::awaitable<ImapFolderStatus> select_mailbox(Session& session, std::string_view folder) {
  ImapFolderStatus status;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* count = std::get_if<MessageCount>(&r)) {
      if (count->kind == "EXISTS") status.exists = count->number;
    } else if (auto* said = std::get_if<StatusResponse>(&r)) {
      // Only codes on untagged status lines count here; if one is repeated, the last value wins.
      if (!said->tag && said->code) {
        const ResponseCode& code = *said->code;
        if (code.name == "UIDVALIDITY") status.uidvalidity = u32_or_0(code_number(code));
        if (code.name == "UIDNEXT") status.uidnext = u32_or_0(code_number(code));
        if (code.name == "HIGHESTMODSEQ") status.highest_modseq = code_number(code);
      }
    }
  };
  std::vector<Arg> args{Arg::string(folder)};
  StatusResponse done = co_await session.run("SELECT", args, handlers);
  require_ok(done);
  co_return status;
}

namespace {

asio::awaitable<ImapFolderStatus> select_worded(Session& session, const std::string& folder) {
  try {
    co_return co_await select_mailbox(session, folder);
  } catch (const Error& error) {
    // Only Error is reworded, giving for example "SELECT INBOX failed: " and the cause; other
    // exceptions pass through unchanged.
    throw net::Failure("SELECT " + folder + " failed: " + error.what());
  }
}

}  // namespace

asio::awaitable<ImapFolderStatus> select_folder(Session& session, const std::string& folder) {
  const std::string what = "SELECT " + folder;
  // The limit wraps the worded call from outside, so a failure raised by the limit itself does not
  // pass through that rewording.
  co_return co_await net::within(30s, what, select_worded(session, folder));
}

asio::awaitable<std::set<std::uint32_t>> uid_search(Session& session, const std::string& criteria) {
  std::set<std::uint32_t> found;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    // Inserting into a set merges several search responses, drops duplicates and leaves the UIDs
    // in ascending order.
    if (auto* data = std::get_if<SearchData>(&r)) found.insert(data->numbers.begin(), data->numbers.end());
  };
  std::vector<Arg> args{Arg::atom(criteria)};
  co_await session.run("UID SEARCH", args, handlers);
  co_return found;
}

asio::awaitable<FetchCollection> uid_fetch(Session& session, const std::string& uid_set, const std::string& items) {
  FetchCollection collection;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* data = std::get_if<FetchData>(&r)) collection.responses.push_back(std::move(*data));
  };
  // An unreadable response is recorded beside the good ones, so it does not discard what was
  // already collected.
  handlers.unreadable = [&](const std::string& cause) { collection.errors.push_back(cause); };
  std::vector<Arg> args{Arg::atom(uid_set), Arg::atom(items)};
  StatusResponse done = co_await session.run("UID FETCH", args, handlers);
  // The completion status is handed on untested, leaving the caller to judge it along with the
  // responses.
  collection.completion = done.status;
  co_return collection;
}

std::optional<std::uint32_t> fetch_uid(const FetchData& data) {
  const Value* uid = data.item("UID");
  if (!uid || uid->kind != Value::Kind::Atom) return std::nullopt;
  std::uint64_t value = 0;
  // Ten digits are enough for 4294967295 and cannot overflow 64 bits; the range test below still
  // refuses 4294967296.
  if (uid->text.empty() || uid->text.size() > 10) return std::nullopt;
  for (char c : uid->text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (value > UINT32_MAX) return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

const Value* fetch_body(const FetchData& data) {
  for (const auto& [key, value] : data.items) {
    // The prefix form accepts a body with an origin, such as "BODY[]<0>". A NIL value is passed
    // over so that a later item can still supply the body. The returned pointer refers into data
    // and is valid only while that lives.
    bool whole = key == "BODY[]" || key.rfind("BODY[]<", 0) == 0 || key == "RFC822";
    if (whole && value.kind != Value::Kind::Nil) return &value;
  }
  return nullptr;
}

FetchFlags fetch_flags(const FetchData& data) {
  FetchFlags flags;
  const Value* list = data.item("FLAGS");
  // A missing or malformed list gives the same three false values as an empty one, so callers
  // cannot tell them apart.
  if (!list || list->kind != Value::Kind::List) return flags;
  for (const Value& flag : list->items) {
    if (flag.text == "\\Seen") flags.seen = true;
    if (flag.text == "\\Flagged") flags.flagged = true;
    if (flag.text == "\\Draft") flags.draft = true;
  }
  return flags;
}

std::optional<std::int64_t> fetch_internal_date(const FetchData& data) {
  const Value* date = data.item("INTERNALDATE");
  if (!date || date->kind != Value::Kind::String) return std::nullopt;
  return parse_internal_date(date->text);
}

}  // namespace orvalix::imap
