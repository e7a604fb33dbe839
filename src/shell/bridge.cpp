/*
 * Settles a page call by checks in a fixed order: origin, then the split at the colon, then the
 * capability table, and last the lookup of the facility's body. Names without a colon bypass the
 * table and go to the dispatcher. Refusals travel through the same reply as results.
 */
#include "shell/bridge.hpp"

#include <exception>
#include <string>

namespace orvalix::shell {

std::string not_found_text(std::string_view command) {
  return "Command " + std::string(command) + " not found";
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

void Bridge::call(const CallContext& ctx, bool own_origin, std::string_view command, const Json& args,
                  Reply reply) const {
  // A page of another origin gets nothing from the native side, not even the
  // program's own commands.
  if (!own_origin) {
    reply(Outcome::failure(not_allowed_text(command)));
    return;
  }
  const auto colon = command.find(':');
  if (colon == std::string_view::npos) {
    if (!dispatcher_(ctx, command, args, reply)) reply(Outcome::failure(not_found_text(command)));
    return;
  }
  const auto facility = command.substr(0, colon);
  // The split is at the first colon, so "a:b:c" gives facility "a" and name "b:c".
  const auto name = command.substr(colon + 1);
  const bool known_facility = facilities_.has_facility(facility);
  // A granted command of an unregistered facility passes on, so a window that may not call it
  // hears "not allowed" rather than "not found".
  if (!known_facility && !capabilities_.is_granted(facility, name)) {
    reply(Outcome::failure(not_found_text(command)));
    return;
  }
  if (!capabilities_.allows(command, ctx.label, own_origin)) {
    reply(Outcome::failure(not_allowed_text(command)));
    return;
  }
  const FacilityCommand* body = facilities_.find(command);
  if (body == nullptr) {
    reply(Outcome::failure(not_found_text(command)));
    return;
  }
  try {
    (*body)(ctx, args, reply);
  } catch (const std::exception& e) {
    // A facility that throws before answering still settles the call.
    reply(Outcome::failure(e.what()));
  }
}

}  // namespace orvalix::shell
