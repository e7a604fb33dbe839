/*
 * Checks a list of folders over one IMAP session for new messages, changed flags and expunges
 * since the caller's last look. Each folder is selected, then searched for UIDs above the last
 * known one, then its held UIDs are fetched, with QRESYNC narrowing that fetch where the server
 * offers it. An outcome per folder tells the loop whether the session can still be used; after a
 * time-out or broken exchange it is dropped and the next folder gets a fresh connection. QRESYNC
 * is enabled before the first SELECT and again after each reconnect, since it belongs to the
 * session. The requests come from JSON and the results go back to it.
 */
#include "imap/delta.hpp"

#include <chrono>
#include <optional>

#include "imap/blocking.hpp"
#include "imap/client.hpp"
#include "imap/mailbox.hpp"
#include "imap/search.hpp"
#include "imap/uid_ranges.hpp"
#include "net/time_limit.hpp"
#include "base/json_read.hpp"
#include "base/log.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;
namespace jr = orvalix::json_read;

constexpr std::string_view kRecord = "struct DeltaCheckRequest";

// Names the offending JSON value for the error text: 5 becomes "integer `5`", true becomes
// "boolean `true`". Arrays and objects have readings of their own in from_json and don't get this
// far.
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
  // The kind of failure is read from the prefix of its text, so the errors thrown in fetch_changes
  // must keep these prefixes to leave the session in use.
  std::string_view cause = error.what();
  return cause.rfind("no response:", 0) == 0 || cause.rfind("bad response:", 0) == 0 ||
         cause.rfind("validate:", 0) == 0;
}

void warn(const std::string& text) {
  log::record(kLogTarget, log::Level::Warn, [&] { return text; });
}

// What became of one folder on the session.
enum class Outcome { Answered, LeftOut, SessionSpoilt };

// QRESYNC lets a folder be asked only for what changed since a mod-sequence,
// expunges included. Servers without it (or without ENABLE) answer NO or BAD
// or leave it out of the ENABLED reply; the check then asks every held UID.
asio::awaitable<bool> enable_qresync(Session& session) {
  bool enabled = false;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* data = std::get_if<OtherData>(&r); data && data->keyword == "ENABLED") {
      // The padding and upper-casing make this a whole-word match in any case: "condstore qresync"
      // matches, "XQRESYNC" does not.
      std::string words = " " + data->rest + " ";
      for (char& c : words) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (words.find(" QRESYNC ") != std::string::npos) enabled = true;
    }
  };
  std::vector<Arg> args{Arg::atom("QRESYNC")};
  StatusResponse done = co_await session.run("ENABLE", args, handlers);
  // An OK alone is not enough, as a server may accept ENABLE and yet leave out a capability it
  // does not know.
  co_return done.status == Status::Ok && enabled;
}

// Failure here is not fatal: the check goes on without QRESYNC. A time-out also gives false but
// may leave a reply pending, so the caller has to look at in_step() before using the session.
asio::awaitable<bool> try_enable_qresync(Session& session) {
  try {
    auto enabled = co_await net::within_or_nothing(30s, enable_qresync(session));
    co_return enabled.value_or(false);
  } catch (const Error& error) {
    warn(std::string("delta_check: ENABLE QRESYNC failed: ") + error.what());
    co_return false;
  }
}

// The held UIDs' state: one UID FETCH of the window, with CHANGEDSINCE and
// VANISHED where the session has QRESYNC and the caller a mod-sequence.
asio::awaitable<DeltaChanges> fetch_changes(Session& session, const DeltaCheckRequest& request, bool since) {
  // With `since` the lists hold just what changed, so a held UID missing from them is unchanged.
  // Without it the whole window is asked for, and a missing UID is one the server no longer has.
  DeltaChanges changes;
  changes.since_modseq = since;
  std::set<std::uint32_t> uids, seen, flagged, draft;
  std::vector<UidRun> vanished;
  const std::uint32_t low = request.stored_low, high = request.last_uid;
  std::string bad_vanished;
  Session::Handlers handlers;
  handlers.untagged = [&](Response&& r) {
    if (auto* data = std::get_if<FetchData>(&r)) {
      auto uid = fetch_uid(*data);
      // A server may send FETCH data for other messages unasked; what lies outside the window, or
      // has no UID, is not part of this answer.
      if (!uid || *uid < low || *uid > high) return;
      uids.insert(*uid);
      FetchFlags flags = fetch_flags(*data);
      if (flags.seen) seen.insert(*uid);
      if (flags.flagged) flagged.insert(*uid);
      if (flags.draft) draft.insert(*uid);
    } else if (auto* other = std::get_if<OtherData>(&r); other && other->keyword == "VANISHED") {
      std::string_view rest = other->rest;
      // Nine is the length of "(EARLIER)", the mark on expunges from before this command; what
      // follows it is the UID set.
      if (rest.rfind("(EARLIER)", 0) == 0 || rest.rfind("(earlier)", 0) == 0) rest.remove_prefix(9);
      while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
      try {
        for (const UidRun& run : parse_uid_runs(rest, low, high)) vanished.push_back(run);
      } catch (const std::invalid_argument& error) {
        // The error is kept rather than thrown so that the command is read to its tagged reply,
        // which leaves the session in step for the next folder.
        bad_vanished = error.what();
      }
    }
  };
  const std::string window = std::to_string(low) + ":" + std::to_string(high);
  std::string items = "(UID FLAGS)";
  // For a window of 10 to 50 and mod-sequence 700 the command is UID FETCH 10:50 (UID FLAGS)
  // (CHANGEDSINCE 700 VANISHED). VANISHED is allowed only once QRESYNC is enabled.
  if (since) items += " (CHANGEDSINCE " + std::to_string(request.modseq) + " VANISHED)";
  std::vector<Arg> args{Arg::atom(window), Arg::atom(items)};
  StatusResponse done = co_await session.run("UID FETCH", args, handlers);
  // A BAD gets this prefix as well; session_intact then counts the refusal as harmless to the
  // session.
  if (done.status != Status::Ok) throw Error("no response: " + done.text);
  // An expunge the check cannot read would be taken for a message kept.
  if (!bad_vanished.empty()) throw Error("validate: VANISHED " + bad_vanished);
  changes.uids = runs_of(uids);
  changes.seen = runs_of(seen);
  changes.flagged = runs_of(flagged);
  changes.draft = runs_of(draft);
  // Several VANISHED lines may arrive, in any order, and were appended as they came.
  std::sort(vanished.begin(), vanished.end());
  changes.vanished = std::move(vanished);
  co_return changes;
}

// Adds at most one result. A failed or timed-out SELECT adds none; once the folder is selected a
// result is added even if a later step fails, holding what was learnt until then.
asio::awaitable<Outcome> check_folder(Session& session, const DeltaCheckRequest& request, bool qresync,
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
  // Zero stands for a mailbox that reported no mod-sequence, and rules out the incremental fetch
  // below.
  result.highest_modseq = selected->highest_modseq.value_or(0);
  // Under a new UIDVALIDITY the caller's UIDs no longer name the same messages, so neither the
  // search nor the fetch would mean anything. A request with 0 has no earlier value to compare.
  if (request.uidvalidity != 0 && request.uidvalidity != result.uidvalidity) {
    result.uidvalidity_changed = true;
    results.push_back(std::move(result));
    co_return Outcome::Answered;
  }
  Outcome outcome = Outcome::Answered;
  const std::string criterion = new_uid_criterion(request.last_uid);
  // UIDNEXT no higher than one above the known UID: nothing can have arrived.
  const bool nothing_new =
      selected->uidnext != 0 && selected->uidnext <= static_cast<std::uint64_t>(request.last_uid) + 1;
  // No UID can lie above UINT32_MAX, so there is nothing to search for past it.
  if (request.last_uid != UINT32_MAX && !nothing_new) {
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
  // Skipped after a time-out or broken exchange, as the late search reply could be read as this
  // answer. A stored_low of 0 means the caller holds no UIDs, and a low end above last_uid gives
  // an empty window.
  if (outcome == Outcome::Answered && request.stored_low != 0 && request.stored_low <= request.last_uid) {
    const bool since = qresync && request.modseq != 0 && result.highest_modseq != 0;
    if (since && result.highest_modseq == request.modseq) {
      // Nothing in the folder changed since the caller's last check.
      result.changes = DeltaChanges{};
      result.changes->since_modseq = true;
    } else {
      try {
        result.changes = co_await net::within_or_nothing(60s, fetch_changes(session, request, since));
        if (!result.changes) {
          warn("delta_check: UID FETCH FLAGS " + request.folder + " timed out after 60s");
          outcome = Outcome::SessionSpoilt;
        }
      } catch (const Error& error) {
        warn("delta_check: UID FETCH FLAGS " + request.folder + " failed: " + error.what());
        if (!session_intact(error)) outcome = Outcome::SessionSpoilt;
      }
    }
  }
  results.push_back(std::move(result));
  co_return outcome;
}

asio::awaitable<std::vector<DeltaCheckResult>> delta_command(ImapConfig config, std::vector<DeltaCheckRequest> folders) {
  std::optional<Session> session;
  // A failure of this first connection goes to the caller as an exception, while a failed
  // reconnect below ends the loop and keeps the results gathered so far.
  session.emplace(co_await connect(config));
  // QRESYNC serves the fetch of held UIDs alone, so ENABLE is not sent when no folder has any.
  bool holds_uids = false;
  for (const auto& request : folders) holds_uids = holds_uids || request.stored_low != 0;
  // Asked once per session; a fresh session after a drop asks again.
  bool qresync = false;
  if (holds_uids) qresync = co_await try_enable_qresync(*session);
  // An ENABLE that timed out leaves the session out of step; the loop then starts by connecting
  // anew.
  if (!session->in_step()) session.reset();
  std::vector<DeltaCheckResult> results;
  results.reserve(folders.size());
  for (std::size_t i = 0; i < folders.size(); ++i) {
    // The folder that spoiled the session is not tried again; the new connection serves the one
    // after it.
    if (!session) {
      bool reconnected = false;
      try {
        session.emplace(co_await connect(config));
        qresync = false;
        if (holds_uids) qresync = co_await try_enable_qresync(*session);
        reconnected = session->in_step();
      } catch (const std::exception& error) {
        warn(std::string("delta_check: reconnecting failed, ") + std::to_string(folders.size() - i) +
             " folder(s) left unchecked: " + error.what());
      }
      if (!reconnected) {
        session.reset();
        // The remaining folders get no result, so the list may be shorter than the request and has
        // to be matched by folder name, not by position.
        break;
      }
    }
    Outcome outcome = co_await check_folder(*session, folders[i], qresync, results);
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
    // Presence is checked for all three keys before any value is read, so a missing field is
    // reported ahead of a wrongly typed one.
    for (std::string_view key : {"folder", "last_uid", "uidvalidity"}) {
      if (!value.contains(key)) throw jr::Error("missing field `" + std::string(key) + "`");
    }
    r.folder = jr::field<std::string>(value, "folder");
    r.last_uid = jr::field<std::uint32_t>(value, "last_uid");
    r.uidvalidity = jr::field<std::uint32_t>(value, "uidvalidity");
    // Absent optional fields become 0, which check_folder takes as no held UIDs and no known
    // mod-sequence.
    r.stored_low = jr::optional_field<std::uint32_t>(value, "stored_low").value_or(0);
    r.modseq = jr::optional_field<std::uint64_t>(value, "modseq").value_or(0);
    return r;
  }
  if (value.is_array()) {
    // The array form is folder, last_uid, uidvalidity in that order, exactly three long; it has no
    // place for stored_low or modseq.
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
    item["highest_modseq"] = r.highest_modseq;
    if (r.changes) {
      // Each run goes out as a pair with both ends included: UIDs 4 to 6 are [4,6].
      auto runs = [](const std::vector<UidRun>& list) {
        OrderedJson out = OrderedJson::array();
        for (const auto& [first, last] : list) out.push_back(OrderedJson::array({first, last}));
        return out;
      };
      OrderedJson changes = OrderedJson::object();
      changes["since_modseq"] = r.changes->since_modseq;
      changes["uids"] = runs(r.changes->uids);
      changes["seen"] = runs(r.changes->seen);
      changes["flagged"] = runs(r.changes->flagged);
      changes["draft"] = runs(r.changes->draft);
      changes["vanished"] = runs(r.changes->vanished);
      item["changes"] = std::move(changes);
    } else {
      // The key is written even without changes, so null can be told from an object with empty
      // lists.
      item["changes"] = nullptr;
    }
    j.push_back(std::move(item));
  }
  return j;
}

// Blocks until every folder is dealt with or reconnecting fails.
std::vector<DeltaCheckResult> run_delta_check(const ImapConfig& config, const std::vector<DeltaCheckRequest>& folders) {
  return run_on_own_loop(delta_command(config, folders));
}

}  // namespace orvalix::imap
