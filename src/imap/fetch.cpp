#include "imap/fetch.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include <glib.h>

#include "imap/blocking.hpp"
#include "imap/client.hpp"
#include "imap/flag_list.hpp"
#include "imap/mailbox.hpp"
#include "imap/message.hpp"
#include "imap/uid_ranges.hpp"
#include "imap/utf8_lossy.hpp"
#include "net/time_limit.hpp"
#include "base/log.hpp"

namespace orvalix::imap {
namespace {

using namespace std::chrono_literals;
using net::Failure;

constexpr auto kFetchLimit = 120s;
// A literal has no line limit of its own; it gets the batch's limit.
constexpr auto kRawLiteralLimit = 120s;
constexpr std::string_view kCommandsTarget = "app_lib::commands";
constexpr std::string_view kBatchItems = "(UID FLAGS INTERNALDATE BODY.PEEK[])";

std::string base64(std::string_view bytes) {
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string out(text);
  g_free(text);
  return out;
}

// How many UIDs a set such as "1:20,25" names, for the log line that
// counts them; the set itself is logged only at debug level.
std::uint64_t uid_set_size(std::string_view set) {
  std::uint64_t count = 0;
  try {
    for (const auto& [first, last] : parse_uid_runs(set, 1, UINT32_MAX)) count += std::uint64_t{last} - first + 1;
  } catch (const std::invalid_argument&) {
    // Our own sets are well formed; a count is not worth a failed fetch.
  }
  return count;
}

void log_uid_set(std::string_view what, const std::string& uid_set) {
  log::record(kLogTarget, log::Level::Debug, [&] { return std::string(what) + " UIDs: " + uid_set; });
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
    text.remove_suffix(1);
  return std::string(text);
}

// ---- library path ---------------------------------------------------------------

asio::awaitable<FetchCollection> fetch_worded(Session& session, const std::string& folder, const std::string& uid_set,
                                              const std::string& items) {
  try {
    co_return co_await uid_fetch(session, uid_set, items);
  } catch (const Error& error) {
    throw Failure("UID FETCH " + folder + " uids=" + uid_set + " failed: " + error.what());
  }
}

asio::awaitable<ImapFetchResult> fetch_on_session(Session& session, const std::string& folder,
                                                  const std::string& uid_set) {
  ImapFetchResult result;
  result.folder_status = co_await select_folder(session, folder);
  const ImapFolderStatus& status = result.folder_status;
  log::record(kLogTarget, log::Level::Info, [&] {
    return "IMAP SELECT " + folder + ": exists=" + std::to_string(status.exists) +
           ", uidvalidity=" + std::to_string(status.uidvalidity) + ", uidnext=" + std::to_string(status.uidnext) +
           ", fetching " + std::to_string(uid_set_size(uid_set)) + " UIDs";
  });
  log_uid_set("IMAP FETCH " + folder, uid_set);
  FetchCollection collection = co_await fetch_batch(session, folder, uid_set);
  BatchOutcome outcome = parse_fetch_batch(collection, folder, BatchVoice::FetchMessages);
  // Only a reply that came but could not be read calls for the raw path:
  // UIDs that were simply expunged answer OK without data, an empty success.
  bool unusable = !collection.errors.empty() || collection.completion != Status::Ok;
  if (outcome.retained == 0 && status.exists > 0 && unusable) {
    log::record(kLogTarget, log::Level::Warn, [&] {
      return "IMAP FETCH " + folder + ": folder has " + std::to_string(status.exists) +
             " messages but the IMAP library returned 0 items; trying the raw TCP fetch";
    });
    throw Failure(std::string(kLibraryFetchEmpty) + folder);
  }
  result.messages = std::move(outcome.messages);
  co_return result;
}

// ---- raw path ----------------------------------------------------------------------

template <class T>
asio::awaitable<std::optional<T>> limited(std::chrono::seconds limit, asio::awaitable<T> op) {
  co_return co_await net::within_or_nothing(limit, std::move(op));
}

asio::awaitable<std::string> read_literal(RawReader& reader, std::uint64_t size, std::size_t& total,
                                          const std::string& failing) {
  const RawLimits& limits = reader.limits();
  if (size > limits.max_literal || total + size > limits.max_fetch_total) {
    throw Failure(failing + "literal of " + std::to_string(size) + " bytes exceeds the limit of " +
                  std::to_string(size > limits.max_literal ? limits.max_literal : limits.max_fetch_total) + " bytes");
  }
  total += size;
  std::optional<std::string> bytes;
  try {
    bytes = co_await limited(kRawLiteralLimit, reader.read_exact(static_cast<std::size_t>(size)));
  } catch (const std::exception& error) {
    throw Failure(failing + raw_io_text(error));
  }
  if (!bytes) throw Failure(failing + "timeout");
  co_return std::move(*bytes);
}

asio::awaitable<ImapFetchResult> raw_fetch_inner(const ImapConfig& config, const std::string& folder,
                                                 const std::string& uid_set) {
  net::Stream stream = co_await raw_connect(config);
  RawReader reader(stream);
  if (config.security != "starttls") {
    std::optional<std::optional<std::string>> greeting;
    try {
      greeting = co_await limited(kRawLineLimit, reader.read_line());
    } catch (const std::exception& error) {
      throw Failure("greeting: " + raw_io_text(error));
    }
    if (!greeting) throw Failure("greeting: timeout");
  }
  std::string login;
  bool oauth = config.auth_method == "oauth2";
  if (oauth) {
    try {
      login = "a1 AUTHENTICATE XOAUTH2 " + base64(xoauth2_payload(config.username, config.password)) + "\r\n";
    } catch (const ValidationError&) {
      throw Failure("a1 failed: the user name or token holds a NUL or a ^A");
    }
  } else {
    auto user = raw_quoted(config.username), password = raw_quoted(config.password);
    if (!user || !password) throw Failure("a1 failed: the user name or password holds a line break or a NUL");
    login = "a1 LOGIN " + *user + " " + *password + "\r\n";
  }
  co_await raw_send_and_wait(reader, "a1", login, oauth);
  auto quoted_folder = raw_quoted(folder);
  if (!quoted_folder) throw Failure("a2 failed: the folder name holds a line break or a NUL");
  const std::string select = "a2 SELECT " + *quoted_folder + "\r\n";
  std::string selected = co_await raw_send_and_wait(reader, "a2", select);

  ImapFetchResult result;
  std::size_t pos = 0;
  while (pos < selected.size()) {
    std::size_t end = selected.find('\n', pos);
    std::string_view line(selected.data() + pos, (end == std::string::npos ? selected.size() : end) - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (auto n = parse_untagged_number(line, "EXISTS")) result.folder_status.exists = *n;
    if (line.find("[UIDVALIDITY") != std::string_view::npos) {
      if (auto n = extract_bracket_number(line, "UIDVALIDITY")) result.folder_status.uidvalidity = *n;
    }
    // [UNSEEN n] names the first unseen message, not a count: unseen stays 0.
    if (end == std::string::npos) break;
    pos = end + 1;
  }

  const std::string fetch = "a3 UID FETCH " + uid_set + " " + std::string(kBatchItems) + "\r\n";
  try {
    co_await reader.write_all(fetch);
  } catch (const std::exception& error) {
    throw Failure("FETCH write: " + raw_io_text(error));
  }
  std::vector<RawFetchedMessage> raw = co_await raw_parse_fetch_responses(reader, "a3");
  log::record(kLogTarget, log::Level::Info, [&] {
    return "RAW IMAP FETCH " + folder + ": parsed " + std::to_string(raw.size()) + " raw messages";
  });
  for (RawFetchedMessage& m : raw) {
    FetchedMessage fetched{m.raw, m.uid, folder, m.is_read, m.is_starred, m.is_draft, m.internal_date};
    auto parsed = parse_message(fetched);
    if (auto* message = std::get_if<ImapMessage>(&parsed)) {
      result.messages.push_back(std::move(*message));
    } else {
      log::record(kLogTarget, log::Level::Warn, [&] {
        return "RAW FETCH: failed to parse UID " + std::to_string(m.uid) + ": " + std::get<std::string>(parsed);
      });
    }
    std::string().swap(m.raw);
  }
  try {
    co_await reader.write_all("a4 LOGOUT\r\n");
  } catch (const std::exception&) {
    // The messages are in hand; a connection that went away changes nothing.
  }
  co_return result;
}

// ---- single-message fetches ------------------------------------------------------

struct SingleSpec {
  std::string items;
  std::string timeout_what;  // the step named in the time-out text
  std::string failed_what;   // "{failed_what} failed: {cause}"
  std::string not_found;     // the text when no response is there
};

asio::awaitable<FetchCollection> single_worded(Session& session, const std::string& uid, const SingleSpec& spec) {
  try {
    co_return co_await uid_fetch(session, uid, spec.items);
  } catch (const Error& error) {
    throw Failure(spec.failed_what + " failed: " + error.what());
  }
}

asio::awaitable<SingleFetch> fetch_single(const ImapConfig& config, const std::string& folder, std::uint32_t uid,
                                          const SingleSpec& spec) {
  Session session = co_await connect(config);
  co_await select_folder(session, folder);
  const std::string uid_text = std::to_string(uid);
  FetchCollection collection =
      co_await net::within(kFetchLimit, spec.timeout_what, single_worded(session, uid_text, spec));
  auto picked = pick_single(collection.responses, uid);
  if (auto* miss = std::get_if<SingleMiss>(&picked)) {
    if (*miss == SingleMiss::NoResponse) throw Failure(spec.not_found);
    throw Failure("No body for UID " + uid_text);
  }
  co_await logout(session);
  co_return std::move(std::get<SingleFetch>(picked));
}

SingleSpec raw_message_spec(const std::string& folder, std::uint32_t uid) {
  return {"BODY.PEEK[]", "UID FETCH raw message", "UID FETCH",
          "Message UID " + std::to_string(uid) + " not found in " + folder};
}

asio::awaitable<std::string> raw_message_command(ImapConfig config, std::string folder, std::uint32_t uid) {
  const SingleSpec spec = raw_message_spec(folder, uid);
  SingleFetch fetched = co_await fetch_single(config, folder, uid, spec);
  co_return std::move(fetched.body);
}

asio::awaitable<ImapMessage> message_body_command(ImapConfig config, std::string folder, std::uint32_t uid) {
  const SingleSpec spec{"(UID FLAGS BODY.PEEK[])", "UID FETCH for UID " + std::to_string(uid), "UID FETCH",
                        "Message UID " + std::to_string(uid) + " not found in " + folder};
  SingleFetch fetched = co_await fetch_single(config, folder, uid, spec);
  FetchedMessage in{fetched.body, uid, folder, fetched.is_read, fetched.is_starred, fetched.is_draft, std::nullopt};
  auto parsed = parse_message(in);
  if (auto* text = std::get_if<std::string>(&parsed)) throw Failure(*text);
  co_return std::move(std::get<ImapMessage>(parsed));
}

asio::awaitable<std::string> attachment_command(ImapConfig config, std::string folder, std::uint32_t uid,
                                                std::string part_id) {
  const std::string uid_text = std::to_string(uid);
  const SingleSpec spec{"BODY.PEEK[]", "UID FETCH attachment", "UID FETCH attachment", "No response for UID " + uid_text};
  SingleFetch fetched = co_await fetch_single(config, folder, uid, spec);
  auto part = decoded_part(fetched.body, part_id);
  if (auto* miss = std::get_if<PartMiss>(&part)) {
    if (*miss == PartMiss::Unparsable) throw Failure("Failed to parse message UID " + uid_text);
    throw Failure("Section " + part_id + " not found in message UID " + uid_text);
  }
  co_return base64(std::get<std::string>(part));
}

asio::awaitable<ImapFetchResult> fetch_messages_command(ImapConfig config, std::string folder,
                                                        std::string uid_set) {
  try {
    co_return co_await fetch_messages(config, folder, uid_set);
  } catch (const Failure& failure) {
    if (!starts_with(failure.what(), kLibraryFetchEmpty)) throw;
  }
  log::record(kCommandsTarget, log::Level::Info, [&] { return "Falling back to raw TCP fetch for folder " + folder; });
  co_return co_await raw_fetch_messages(config, folder, uid_set);
}

constexpr std::uint64_t kBatchBytes = 32u << 20;

asio::awaitable<void> raw_batches_command(ImapConfig config, std::string folder, std::vector<std::uint32_t> uids,
                                          std::size_t batch, std::function<void(std::uint32_t, std::string*)> each) {
  Session session = co_await connect(config);
  co_await select_folder(session, folder);
  // Sizes first, so a batch of large messages is never held whole.
  std::map<std::uint32_t, std::uint64_t> sizes;
  FetchCollection sized = co_await net::within(kFetchLimit, "UID FETCH sizes",
                                               fetch_worded(session, folder, uid_set_text(uids), "(UID RFC822.SIZE)"));
  for (const FetchData& data : sized.responses) {
    const auto uid = fetch_uid(data);
    const Value* size = data.item("RFC822.SIZE");
    if (!uid || size == nullptr || size->kind != Value::Kind::Atom) continue;
    try {
      sizes[*uid] = std::stoull(size->text);
    } catch (const std::exception&) {
      // An unreadable size counts as unknown.
    }
  }
  for (const auto& part : plan_batches(uids, sizes, batch, kBatchBytes)) {
    FetchCollection collection = co_await net::within(
        kFetchLimit, "UID FETCH raw messages", fetch_worded(session, folder, uid_set_text(part), "(UID BODY.PEEK[])"));
    for (std::uint32_t uid : part) {
      auto picked = pick_single(collection.responses, uid);
      each(uid, std::holds_alternative<SingleFetch>(picked) ? &std::get<SingleFetch>(picked).body : nullptr);
    }
  }
  co_await logout(session);
}

}  // namespace

asio::awaitable<FetchCollection> fetch_batch(Session& session, const std::string& folder, const std::string& uid_set) {
  const std::string items(kBatchItems);
  const std::string what = "UID FETCH " + folder;
  co_return co_await net::within(kFetchLimit, what, fetch_worded(session, folder, uid_set, items));
}

BatchOutcome parse_fetch_batch(const FetchCollection& collection, const std::string& folder, BatchVoice voice) {
  const bool sync = voice == BatchVoice::SyncFolder;
  const std::string prefix = sync ? "IMAP sync_folder " : "IMAP FETCH ";
  BatchOutcome outcome;
  for (const std::string& error : collection.errors) {
    log::record(kLogTarget, log::Level::Warn, [&] {
      return std::string(sync ? "IMAP sync_folder fetch stream error in " : "IMAP fetch stream error in ") + folder +
             ": " + error;
    });
  }
  outcome.retained = collection.responses.size();
  if (!sync) {
    log::record(kLogTarget, log::Level::Info, [&] {
      return "IMAP FETCH " + folder + ": " + std::to_string(outcome.retained) + " ok, " +
             std::to_string(collection.errors.size()) + " errors from uid_fetch";
    });
  }
  for (const FetchData& data : collection.responses) {
    auto uid = fetch_uid(data);
    if (!uid) {
      log::record(kLogTarget, log::Level::Warn, [&] { return prefix + folder + ": response missing UID"; });
      continue;
    }
    const Value* body = fetch_body(data);
    if (!body) {
      log::record(kLogTarget, log::Level::Warn,
                  [&] { return prefix + folder + ": UID " + std::to_string(*uid) + " has no body"; });
      continue;
    }
    FetchFlags flags = fetch_flags(data);
    FetchedMessage fetched{body->text, *uid, folder, flags.seen, flags.flagged, flags.draft,
                           fetch_internal_date(data)};
    auto parsed = parse_message(fetched);
    if (auto* message = std::get_if<ImapMessage>(&parsed)) {
      outcome.messages.push_back(std::move(*message));
    } else {
      log::record(kLogTarget, log::Level::Warn, [&] {
        return std::string(sync ? "sync_folder: failed to parse UID " : "Failed to parse message UID ") +
               std::to_string(*uid) + ": " + std::get<std::string>(parsed);
      });
    }
  }
  return outcome;
}

OrderedJson to_json(const ImapFetchResult& result) {
  OrderedJson j = OrderedJson::object();
  OrderedJson messages = OrderedJson::array();
  for (const auto& m : result.messages) messages.push_back(to_json(m));
  j["messages"] = std::move(messages);
  j["folder_status"] = to_json(result.folder_status);
  return j;
}

std::variant<SingleFetch, SingleMiss> pick_single(const std::vector<FetchData>& responses, std::uint32_t uid) {
  bool answered = false;
  for (const FetchData& data : responses) {
    auto said = fetch_uid(data);
    const Value* body = fetch_body(data);
    // A response about another message, or a flag update without UID or
    // body, is not the answer.
    if (said ? *said != uid : body == nullptr) continue;
    answered = true;
    if (!body) continue;
    FetchFlags flags = fetch_flags(data);
    return SingleFetch{body->text, flags.seen, flags.flagged, flags.draft};
  }
  return answered ? SingleMiss::NoBody : SingleMiss::NoResponse;
}

asio::awaitable<std::vector<RawFetchedMessage>> raw_parse_fetch_responses(RawReader& reader, std::string_view tag) {
  const std::string ok = std::string(tag) + " OK", no = std::string(tag) + " NO", bad = std::string(tag) + " BAD";
  std::vector<RawFetchedMessage> messages;
  std::size_t total = 0;
  for (;;) {
    std::optional<std::optional<std::string>> got;
    try {
      got = co_await limited(kRawFetchLineLimit, reader.read_line());
    } catch (const std::exception& error) {
      throw Failure("FETCH read: " + raw_io_text(error));
    }
    if (!got) throw Failure("FETCH timeout");
    if (!*got) throw Failure("Connection closed during FETCH");
    const std::string line = std::move(**got);
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
      throw Failure("FETCH read: stream did not contain valid UTF-8");
    }
    if (starts_with(line, ok)) co_return messages;
    if (starts_with(line, no) || starts_with(line, bad)) throw Failure("FETCH failed: " + line);
    if (!starts_with(line, "* ") || line.find("FETCH") == std::string::npos) continue;

    auto uid = extract_fetch_uid(line);
    auto literal = extract_literal_size(line);
    if (!uid || *uid == 0) {
      log::record(kLogTarget, log::Level::Warn, [&] { return "RAW FETCH: could not parse UID from: " + trimmed(line); });
      if (literal) {
        const std::string failing = "discard literal: ";
        co_await read_literal(reader, *literal, total, failing);
        total -= static_cast<std::size_t>(*literal);
      }
      continue;
    }
    if (!literal) continue;  // a body as a quoted string, or none: nothing to keep
    RawFetchedMessage message;
    message.uid = *uid;
    std::string flags = extract_flags_from_fetch(line);
    message.is_read = flags.find("\\Seen") != std::string::npos;
    message.is_starred = flags.find("\\Flagged") != std::string::npos;
    message.is_draft = flags.find("\\Draft") != std::string::npos;
    message.internal_date = extract_internal_date(line);
    const std::string failing = "read literal for UID " + std::to_string(*uid) + ": ";
    message.raw = co_await read_literal(reader, *literal, total, failing);
    try {
      // The rest of the response (its closing parenthesis) is not used.
      co_await limited(kRawFetchLineLimit, reader.read_line());
    } catch (const std::exception&) {
      // Whatever went wrong shows again at the next line.
    }
    messages.push_back(std::move(message));
  }
}

asio::awaitable<ImapFetchResult> fetch_messages(const ImapConfig& config, const std::string& folder,
                                                const std::string& uid_set) {
  Session session = co_await connect(config);
  std::exception_ptr failure;
  ImapFetchResult result;
  try {
    result = co_await fetch_on_session(session, folder, uid_set);
  } catch (...) {
    failure = std::current_exception();
  }
  // A refused step is logged out too; one that timed out or broke off is
  // passed over by logout, so the answer is not held for the LOGOUT wait.
  co_await logout(session);
  if (failure) std::rethrow_exception(failure);
  co_return result;
}

asio::awaitable<ImapFetchResult> raw_fetch_messages(const ImapConfig& config, const std::string& folder,
                                                    const std::string& uid_set) {
  log::record(kLogTarget, log::Level::Info, [&] {
    return "RAW IMAP FETCH: connecting to " + config.host + ":" + std::to_string(config.port) + " for folder " +
           folder + ", " + std::to_string(uid_set_size(uid_set)) + " UIDs";
  });
  log_uid_set("RAW IMAP FETCH " + folder, uid_set);
  co_return co_await raw_fetch_inner(config, folder, uid_set);
}

std::string run_fetch_raw_message_bytes(const ImapConfig& config, const std::string& folder, std::uint32_t uid) {
  return run_on_own_loop(raw_message_command(config, folder, uid));
}

std::string run_fetch_raw_message(const ImapConfig& config, const std::string& folder, std::uint32_t uid) {
  return utf8_lossy(run_fetch_raw_message_bytes(config, folder, uid));
}

ImapMessage run_fetch_message_body(const ImapConfig& config, const std::string& folder, std::uint32_t uid) {
  return run_on_own_loop(message_body_command(config, folder, uid));
}

std::string run_fetch_attachment(const ImapConfig& config, const std::string& folder, std::uint32_t uid,
                                 const std::string& part_id) {
  return run_on_own_loop(attachment_command(config, folder, uid, part_id));
}

std::vector<std::vector<std::uint32_t>> plan_batches(std::span<const std::uint32_t> uids,
                                                     const std::map<std::uint32_t, std::uint64_t>& sizes,
                                                     std::size_t max_count, std::uint64_t max_bytes) {
  if (max_count == 0) max_count = 1;
  std::vector<std::vector<std::uint32_t>> out;
  std::uint64_t bytes = 0;
  for (std::uint32_t uid : uids) {
    const auto found = sizes.find(uid);
    const std::uint64_t size = found == sizes.end() ? 0 : found->second;
    if (out.empty() || out.back().size() >= max_count || (bytes + size > max_bytes && !out.back().empty())) {
      out.emplace_back();
      bytes = 0;
    }
    out.back().push_back(uid);
    bytes += size;
  }
  return out;
}

void run_fetch_raw_batches(const ImapConfig& config, const std::string& folder, std::span<const std::uint32_t> uids,
                           std::size_t batch, const std::function<void(std::uint32_t, std::string*)>& each) {
  if (uids.empty()) return;
  run_on_own_loop(raw_batches_command(config, folder, std::vector<std::uint32_t>(uids.begin(), uids.end()), batch, each));
}

ImapFetchResult run_fetch_messages(const ImapConfig& config, const std::string& folder,
                                   const std::vector<std::uint32_t>& uids) {
  if (uids.empty()) throw Failure("No UIDs provided");
  return run_on_own_loop(fetch_messages_command(config, folder, uid_set_text(uids)));
}

}  // namespace orvalix::imap
