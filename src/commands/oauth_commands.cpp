#include "lib/command_table.hpp"

namespace orvalix::host {

void register_oauth_commands(CommandTable&) {}

}  // namespace orvalix::host
