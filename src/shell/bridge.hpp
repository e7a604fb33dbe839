#pragma once
// Routing of one page call: facility commands ("fs:read_file") through the
// capability check to their facility, everything else to the host's command
// dispatcher. Every call is answered, also unknown ones.
#include <functional>
#include <string_view>

#include "shell/acl.hpp"
#include "shell/facility.hpp"

namespace orvalix::shell {

// Returns false when it does not know the name (the bridge then answers
// "Command {name} not found"); otherwise it has taken over the reply.
using CommandDispatcher =
    std::function<bool(const CallContext& ctx, std::string_view name, const Json& args, Reply& reply)>;

class Bridge {
 public:
  Bridge(const Capabilities& capabilities, const FacilityRegistry& facilities, CommandDispatcher dispatcher)
      : capabilities_(capabilities), facilities_(facilities), dispatcher_(std::move(dispatcher)) {}

  // own_origin: the calling page was served from the program's own assets.
  void call(const CallContext& ctx, bool own_origin, std::string_view command, const Json& args,
            Reply reply) const;

 private:
  const Capabilities& capabilities_;
  const FacilityRegistry& facilities_;
  CommandDispatcher dispatcher_;
};

std::string not_found_text(std::string_view command);
std::string not_allowed_text(std::string_view command);

}  // namespace orvalix::shell
