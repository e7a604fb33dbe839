#pragma once
// The shell's facilities as the bridge sees them: commands named
// "<facility>:<command>", each answering through a Reply.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "shell/call_context.hpp"

namespace orvalix::shell {

// Runs on the main thread; may answer at once or later from any thread.
using FacilityCommand = std::function<void(const CallContext& ctx, const Json& args, Reply reply)>;

class FacilityRegistry {
 public:
  void add(std::string_view facility, std::string_view command, FacilityCommand body);
  bool has_facility(std::string_view facility) const;
  const FacilityCommand* find(std::string_view full_name) const;

  // Facilities that keep per-page state (database handles) release it here.
  void on_page_closed(std::function<void(const CallContext&)> listener);
  void page_closed(const CallContext& ctx) const;

 private:
  std::map<std::string, FacilityCommand, std::less<>> commands_;
  std::vector<std::string> facilities_;
  std::vector<std::function<void(const CallContext&)>> page_closed_;
};

}  // namespace orvalix::shell
