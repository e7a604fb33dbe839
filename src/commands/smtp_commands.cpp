#include "lib/command_table.hpp"

namespace orvalix::host {

void register_smtp_commands(CommandTable&) {}

}  // namespace orvalix::host
