// The IMAP read commands: fetching, searching, the delta check and the raw
// fetch diagnostic. Each reads its arguments, then runs its own connection on
// the calling worker thread and closes it before it answers. A failure's text
// reaches the page unchanged.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <glib.h>

#include "imap/delta.hpp"
#include "imap/diagnostic.hpp"
#include "imap/fetch.hpp"
#include "imap/search.hpp"
#include "lib/args.hpp"
#include "commands/run_command.hpp"
#include "lib/command_table.hpp"
#include "lib/heap.hpp"
#include "net/time_limit.hpp"
#include "shell/held_values.hpp"

namespace orvalix::host {
namespace {

// An empty list still answers [], because the value starts as an array; a default OrderedJson with
// nothing pushed would be null.
OrderedJson uid_list(const std::vector<std::uint32_t>& uids) {
  OrderedJson j = OrderedJson::array();
  for (std::uint32_t uid : uids) j.push_back(uid);
  return j;
}

// The answer with each message's non-empty bodies kept in `held` for the
// page's insert: "body_html" and "body_text" null, and "body_html_held" /
// "body_text_held" the tokens that name them. A body that is not valid UTF-8
// stays in the answer, where the JSON text would replace its bad bytes, so
// that what is stored is the same either way.
OrderedJson held_answer(imap::ImapFetchResult result, shell::HeldValues& held, const shell::CallContext& page) {
  // Remembers where a token belongs: the message's index and the key to write. The keys are string
  // literals, so the bare pointer stays valid.
  struct Place {
    std::size_t message;
    const char* key;
  };
  // values and places grow together, so entry i of one belongs to entry i of the other. Message 0
  // with both bodies and message 1 with only text give three entries, and the third token lands in
  // messages[1] as "body_text_held".
  std::vector<std::string> values;
  std::vector<Place> places;
  auto take = [&](std::size_t k, std::optional<std::string>& body, const char* key) {
    // An absent or empty body gets no token and no held key. With an explicit length
    // g_utf8_validate also refuses a zero byte, so a body containing one stays in the answer too.
    if (!body || body->empty() || !g_utf8_validate(body->data(), static_cast<gssize>(body->size()), nullptr)) return;
    values.push_back(std::move(*body));
    // A moved-from optional still counts as set, so without the reset the JSON would carry a
    // leftover string instead of null.
    body.reset();
    places.push_back({k, key});
  };
  for (std::size_t k = 0; k < result.messages.size(); ++k) {
    take(k, result.messages[k].body_html, "body_html_held");
    take(k, result.messages[k].body_text, "body_text_held");
  }
  // One call holds all the bodies under the calling page. The tokens must come back in the order
  // of values, since the loop below pairs them by index.
  const auto tokens = held.hold(page, std::move(values));
  // Built only after the bodies have been taken out, so the large texts are never copied into the
  // JSON.
  OrderedJson answer = imap::to_json(result);
  auto& messages = answer["messages"];
  // Relies on to_json keeping the messages in the order of result.messages, since the index was
  // taken there.
  for (std::size_t i = 0; i < places.size(); ++i) messages[places[i].message][places[i].key] = tokens[i];
  return answer;
}

// Makes the command instead of being it: the table's handlers take no store, so the closure
// carries one. It keeps a reference, so `held` must outlive every call of the command.
PageCommand imap_fetch_messages(shell::HeldValues& held) {
  return [&held](const shell::CallContext& page, std::string_view name, const Json& args) {
    ArgReader reader(name, args);
    auto config = reader.required<imap::ImapConfig>("config");
    auto folder = reader.required<std::string>("folder");
    auto uids = reader.required<std::vector<std::uint32_t>>("uids");
    // Without "holdBodies" the bodies travel in the answer itself, so a page that doesn't know of
    // tokens gets complete messages.
    const bool hold = reader.optional<bool>("holdBodies").value_or(false);
    auto answer = run([&] {
      // result lives only inside this lambda, and held_answer takes it over by move, so it is gone
      // when run returns. A failed fetch throws past the heap call below.
      auto result = imap::run_fetch_messages(config, folder, uids);
      return hold ? held_answer(std::move(result), held, page) : imap::to_json(result);
    });
    // The slice's raw messages and parsed parts are freed by now.
    return_free_heap();
    return answer;
  };
}

// The single-message form: one uid, with the bodies always in the answer and never held.
OrderedJson imap_fetch_message_body(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto uid = reader.required<std::uint32_t>("uid");
  return run([&] { return imap::to_json(imap::run_fetch_message_body(config, folder, uid)); });
}

// What the fetch returns is wrapped as a JSON value directly, with no to_json step and so no named
// fields.
OrderedJson imap_fetch_raw_message(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto uid = reader.required<std::uint32_t>("uid");
  return run([&] { return OrderedJson(imap::run_fetch_raw_message(config, folder, uid)); });
}

// The part is named by a string that is handed on as given; nothing here checks its form.
OrderedJson imap_fetch_attachment(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto uid = reader.required<std::uint32_t>("uid");
  auto part_id = reader.required<std::string>("partId");
  return run([&] { return OrderedJson(imap::run_fetch_attachment(config, folder, uid, part_id)); });
}

// The whole list goes through one run call, so an exception leaving it fails the command for every
// folder, with no partial answer.
OrderedJson imap_delta_check(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folders = reader.required<std::vector<imap::DeltaCheckRequest>>("folders");
  return run([&] { return imap::to_json(imap::run_delta_check(config, folders)); });
}

// "sinceDate" may be left out; the search then receives an empty optional, not an empty string.
// The text is passed on unparsed.
OrderedJson imap_search_folder(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto since = reader.optional<std::string>("sinceDate");
  return run([&] { return imap::to_json(imap::run_search_folder(config, folder, since)); });
}

// Takes the same optional "sinceDate" as the search, plus a required batch size that is passed on
// without a range check here.
OrderedJson imap_sync_folder(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto batch = reader.required<std::uint32_t>("batchSize");
  auto since = reader.optional<std::string>("sinceDate");
  // Kept in a variable so that the sync's own result, a temporary inside the lambda, is destroyed
  // before the heap is trimmed; only the JSON is still alive then.
  auto answer = run([&] { return imap::to_json(imap::run_sync_folder(config, folder, batch, since)); });
  return_free_heap();
  return answer;
}

// Answers a bare array of numbers, not an object.
OrderedJson imap_search_all_uids(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  return run([&] { return uid_list(imap::run_search_all_uids(config, folder)); });
}

// Has the same array answer as the full listing; "sinceUid" is required, so there is no implied
// starting point.
OrderedJson imap_fetch_new_uids(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto since = reader.required<std::uint32_t>("sinceUid");
  return run([&] { return uid_list(imap::run_fetch_new_uids(config, folder, since)); });
}

// The range is a text, not a number or list, and goes to the diagnostic as the page wrote it.
OrderedJson imap_raw_fetch_diagnostic(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto range = reader.required<std::string>("uidRange");
  return run([&] { return OrderedJson(imap::run_raw_fetch_diagnostic(config, folder, range)); });
}

}  // namespace

// `held` is only passed through to the one command that stores bodies; it has to live as long as
// the table can run that command.
void register_imap_fetch_commands(CommandTable& table, shell::HeldValues& held) {
  // Registered for a page because the handler needs the CallContext to hold bodies under it. This
  // line calls the maker and stores its closure, while the others store plain function addresses.
  table.add_async_for_page("imap_fetch_messages", imap_fetch_messages(held));
  table.add_async("imap_fetch_message_body", &imap_fetch_message_body);
  table.add_async("imap_fetch_raw_message", &imap_fetch_raw_message);
  table.add_async("imap_fetch_attachment", &imap_fetch_attachment);
  table.add_async("imap_delta_check", &imap_delta_check);
  table.add_async("imap_search_folder", &imap_search_folder);
  table.add_async("imap_sync_folder", &imap_sync_folder);
  table.add_async("imap_search_all_uids", &imap_search_all_uids);
  table.add_async("imap_fetch_new_uids", &imap_fetch_new_uids);
  table.add_async("imap_raw_fetch_diagnostic", &imap_raw_fetch_diagnostic);
}

}  // namespace orvalix::host
