// The IMAP commands of the command table: each reads its arguments, then runs
// its own connection on the calling worker thread and closes it before it
// answers. A failure's text reaches the page unchanged.
#include <string>

#include "imap/client.hpp"
#include "lib/args.hpp"
#include "commands/run_command.hpp"
#include "lib/command_table.hpp"

namespace orvalix::host {
namespace {

OrderedJson imap_test_connection(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  return run([&] { return OrderedJson(imap::run_test_connection(config)); });
}

OrderedJson imap_list_folders(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  return run([&] { return (imap::to_json(imap::run_list_folders(config))); });
}

OrderedJson imap_get_folder_status(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<imap::ImapConfig>("config");
  auto folder = reader.required<std::string>("folder");
  return run([&] { return (imap::to_json(imap::run_get_folder_status(config, folder))); });
}

}  // namespace

void register_imap_commands(CommandTable& table) {
  table.add_async("imap_test_connection", &imap_test_connection);
  table.add_async("imap_list_folders", &imap_list_folders);
  table.add_async("imap_get_folder_status", &imap_get_folder_status);
}

}  // namespace orvalix::host
