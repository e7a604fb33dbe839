#include "imap/delta.hpp"

#include <chrono>
#include <optional>

#include "imap/blocking.hpp"
#include "imap/client.hpp"
#include "imap/mailbox.hpp"
#include "imap/search.hpp"
#include "net/time_limit.hpp"
#include "base/json_read.hpp"
#include "base/log.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;
namespace jr = orvalix::json_read;

constexpr std::string_view kRecord = "struct DeltaCheckRequest";

std::string unexpected(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case nlohmann::json::value_t::number_float: return "floating point `" + v.dump() + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    default: return "value";
  }
}

// A refusal by the server leaves the session in step; a failed read or write does not.
bool session_intact(const Error& error) {
  std::string_view cause = error.what();
  return cause.rfind("no response:", 0) == 0 || cause.rfind("bad response:", 0) == 0 ||
         cause.rfind("validate:", 0) == 0;
}

void warn(const std::string& text) {
  log::record(kLogTarget, log::Level::Warn, [&] { return text; });
}

// What became of one folder on the session.
enum class Outcome { Answered, LeftOut, SessionSpoilt };

asio::awaitable<Outcome> check_folder(Session& session, const DeltaCheckRequest& request,
                                      std::vector<DeltaCheckResult>& results) {
  std::optional<ImapFolderStatus> selected;
  try {
    selected = co_await net::within_or_nothing(30s, select_mailbox(session, request.folder));
  } catch (const Error& error) {
    warn("delta_check: SELECT " + request.folder + " failed: " + error.what());
    co_return session_intact(error) ? Outcome::LeftOut : Outcome::SessionSpoilt;
  }
  if (!selected) {
    warn("delta_check: SELECT " + request.folder + " timed out after 30s");
    co_return Outcome::SessionSpoilt;
  }
  DeltaCheckResult result;
  result.folder = request.folder;
  result.uidvalidity = selected->uidvalidity;
  if (request.uidvalidity != 0 && request.uidvalidity != result.uidvalidity) {
    result.uidvalidity_changed = true;
    results.push_back(std::move(result));
    co_return Outcome::Answered;
  }
  Outcome outcome = Outcome::Answered;
  const std::string criterion = new_uid_criterion(request.last_uid);
  if (request.last_uid != UINT32_MAX) {
    std::optional<std::set<std::uint32_t>> found;
    try {
      found = co_await net::within_or_nothing(60s, uid_search(session, criterion));
      if (!found) {
        warn("delta_check: UID SEARCH " + request.folder + " timed out after 60s");
        outcome = Outcome::SessionSpoilt;
      }
    } catch (const Error& error) {
      warn("delta_check: UID SEARCH " + request.folder + " failed: " + error.what());
      if (!session_intact(error)) outcome = Outcome::SessionSpoilt;
    }
    if (found) result.new_uids = select_new_uids(*found, request.last_uid);
  }
  results.push_back(std::move(result));
  co_return outcome;
}

asio::awaitable<std::vector<DeltaCheckResult>> delta_command(ImapConfig config, std::vector<DeltaCheckRequest> folders) {
  std::optional<Session> session;
  session.emplace(co_await connect(config));
  std::vector<DeltaCheckResult> results;
  results.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (!session) {
      bool reconnected = false;
      try {
        session.emplace(co_await connect(config));
        reconnected = true;
      } catch (const std::exception& error) {
        warn(std::string("delta_check: reconnecting failed, ") + std::to_string(folders.size() - i) +
             " folder(s) left unchecked: " + error.what());
      }
      if (!reconnected) break;
    }
    Outcome outcome = co_await check_folder(*session, folders[i], results);
    // A reply still on its way would be read as the next folder's answer.
    if (outcome == Outcome::SessionSpoilt) session.reset();
  }
  if (session) co_await logout(*session);
  co_return results;
}

}  // namespace

DeltaCheckRequest DeltaCheckRequest::from_json(const nlohmann::json& value) {
  DeltaCheckRequest r;
  if (value.is_object()) {
    for (std::string_view key : {"folder", "last_uid", "uidvalidity"}) {
      if (!value.contains(key)) throw jr::Error("missing field `" + std::string(key) + "`");
    }
    r.folder = jr::field<std::string>(value, "folder");
    r.last_uid = jr::field<std::uint32_t>(value, "last_uid");
    r.uidvalidity = jr::field<std::uint32_t>(value, "uidvalidity");
    return r;
  }
  if (value.is_array()) {
    std::size_t n = value.size();
    if (n < 3) {
      throw jr::Error("invalid length " + std::to_string(n) + ", expected " + std::string(kRecord) +
                      " with 3 elements");
    }
    if (n > 3) throw jr::Error("invalid length " + std::to_string(n) + ", expected fewer elements in array");
    r.folder = jr::as<std::string>(value[0]);
    r.last_uid = jr::as<std::uint32_t>(value[1]);
    r.uidvalidity = jr::as<std::uint32_t>(value[2]);
    return r;
  }
  throw jr::Error("invalid type: " + unexpected(value) + ", expected " + std::string(kRecord));
}

OrderedJson to_json(const std::vector<DeltaCheckResult>& results) {
  OrderedJson j = OrderedJson::array();
  for (const auto& r : results) {
    OrderedJson item = OrderedJson::object();
    item["folder"] = r.folder;
    item["uidvalidity"] = r.uidvalidity;
    OrderedJson uids = OrderedJson::array();
    for (std::uint32_t uid : r.new_uids) uids.push_back(uid);
    item["new_uids"] = std::move(uids);
    item["uidvalidity_changed"] = r.uidvalidity_changed;
    j.push_back(std::move(item));
  }
  return j;
}

std::vector<DeltaCheckResult> run_delta_check(const ImapConfig& config, const std::vector<DeltaCheckRequest>& folders) {
  return run_on_own_loop(delta_command(config, folders));
}

}  // namespace orvalix::imap
