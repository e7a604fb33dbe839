// The SMTP commands of the command table: each reads its arguments, then runs
// its own connection on the calling worker thread and closes it before it
// answers. A failure's text reaches the page unchanged.
#include <string>

#include "lib/args.hpp"
#include "commands/run_command.hpp"
#include "lib/command_table.hpp"
#include "smtp/client.hpp"

namespace orvalix::host {
namespace {

OrderedJson smtp_send_email(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<smtp::SmtpConfig>("config");
  auto raw_email = reader.required<std::string>("rawEmail");
  return run([&] { return smtp::to_json(smtp::run_send_email(config, raw_email)); });
}

OrderedJson smtp_test_connection(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto config = reader.required<smtp::SmtpConfig>("config");
  return run([&] { return smtp::to_json(smtp::run_test_connection(config)); });
}

}  // namespace

void register_smtp_commands(CommandTable& table) {
  table.add_async("smtp_send_email", &smtp_send_email);
  table.add_async("smtp_test_connection", &smtp_test_connection);
}

}  // namespace orvalix::host
