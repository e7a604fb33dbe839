#include "lib/command_table.hpp"

namespace orvalix::host {

void register_imap_commands(CommandTable&) {}

}  // namespace orvalix::host
