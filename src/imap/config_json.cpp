/*
 * Builds the IMAP settings from JSON by way of net's server settings reader.
 */
#include "imap/types.hpp"
#include "net/server_settings.hpp"

namespace orvalix::imap {

ImapConfig ImapConfig::from_json(const nlohmann::json& value) {
  return net::read_server_settings<ImapConfig>(value, "struct ImapConfig");
}

}  // namespace orvalix::imap
