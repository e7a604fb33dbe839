// The IMAP commands that change mail on the server: flags, moves, deletions
// and append. Each reads its arguments, runs its own connection on the
// calling worker thread and answers null (append: where the server stored the
// message, {uid, uidvalidity}, when it says so); a failure's text reaches the
// page unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "imap/append.hpp"
#include "imap/store.hpp"
#include "lib/args.hpp"
#include "commands/run_command.hpp"
#include "lib/command_table.hpp"
#include "net/time_limit.hpp"

namespace orvalix::host {
namespace {

OrderedJson imap_set_flags(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto uids = reader.required<std::vector<std::uint32_t>>("uids");
  auto flags = reader.required<std::vector<std::string>>("flags");
  auto add = reader.required<bool>("add");
  return run([&] { imap::run_set_flags(config, folder, uids, flags, add); });
}

OrderedJson imap_move_messages(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto uids = reader.required<std::vector<std::uint32_t>>("uids");
  auto destination = reader.required<std::string>("destination");
  return run([&] { imap::run_move_messages(config, folder, uids, destination); });
}

OrderedJson imap_delete_messages(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto uids = reader.required<std::vector<std::uint32_t>>("uids");
  return run([&] { imap::run_delete_messages(config, folder, uids); });
}

OrderedJson imap_append_message(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  auto flags = reader.optional<std::string>("flags");
  auto raw_message = reader.required<std::string>("rawMessage");
  return run([&] { return imap::to_json(imap::run_append_message(config, folder, flags, raw_message)); });
}

}  // namespace

void register_imap_write_commands(CommandTable& table) {
  table.add_async("imap_set_flags", &imap_set_flags);
  table.add_async("imap_move_messages", &imap_move_messages);
  table.add_async("imap_delete_messages", &imap_delete_messages);
  table.add_async("imap_append_message", &imap_append_message);
}

}  // namespace orvalix::host
