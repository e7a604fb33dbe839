// The OAuth commands of the command table: the loopback redirect listener and
// the two token requests. Each call owns its listener or HTTP client and
// releases it before it answers; nothing of the request or reply is logged.
#include <string>

#include "lib/args.hpp"
#include "commands/run_command.hpp"
#include "lib/command_table.hpp"
#include "net/time_limit.hpp"
#include "oauth/listener.hpp"
#include "oauth/token.hpp"

namespace orvalix::host {
namespace {

OrderedJson start_oauth_server(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  auto port = reader.required<std::uint16_t>("port");
  auto state = reader.required<std::string>("state");
  return run([&] { return oauth::to_json(oauth::run_start_oauth_server(port, state)); });
}

OrderedJson oauth_exchange_token(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  oauth::ExchangeRequest request;
  request.token_url = reader.required<std::string>("tokenUrl");
  request.code = reader.required<std::string>("code");
  request.client_id = reader.required<std::string>("clientId");
  request.redirect_uri = reader.required<std::string>("redirectUri");
  request.code_verifier = reader.optional<std::string>("codeVerifier");
  request.client_secret = reader.optional<std::string>("clientSecret");
  request.scope = reader.optional<std::string>("scope");
  return run([&] { return oauth::to_json(oauth::oauth_exchange_token(request)); });
}

OrderedJson oauth_refresh_token(std::string_view name, const Json& args) {
  ArgReader reader(name, args);
  oauth::RefreshRequest request;
  request.token_url = reader.required<std::string>("tokenUrl");
  request.refresh_token = reader.required<std::string>("refreshToken");
  request.client_id = reader.required<std::string>("clientId");
  request.client_secret = reader.optional<std::string>("clientSecret");
  request.scope = reader.optional<std::string>("scope");
  return run([&] { return oauth::to_json(oauth::oauth_refresh_token(request)); });
}

}  // namespace

void register_oauth_commands(CommandTable& table) {
  table.add_async("start_oauth_server", &start_oauth_server);
  table.add_async("oauth_exchange_token", &oauth_exchange_token);
  table.add_async("oauth_refresh_token", &oauth_refresh_token);
}

}  // namespace orvalix::host
