#include "shell/facility.hpp"

#include <algorithm>

namespace orvalix::shell {

void FacilityRegistry::add(std::string_view facility, std::string_view command, FacilityCommand body) {
  if (!has_facility(facility)) facilities_.emplace_back(facility);
  std::string name(facility);
  name += ':';
  name += command;
  commands_[std::move(name)] = std::move(body);
}

bool FacilityRegistry::has_facility(std::string_view facility) const {
  return std::find(facilities_.begin(), facilities_.end(), facility) != facilities_.end();
}

const FacilityCommand* FacilityRegistry::find(std::string_view full_name) const {
  auto it = commands_.find(full_name);
  return it == commands_.end() ? nullptr : &it->second;
}

void FacilityRegistry::on_page_closed(std::function<void(const CallContext&)> listener) {
  page_closed_.push_back(std::move(listener));
}

void FacilityRegistry::page_closed(const CallContext& ctx) const {
  for (const auto& listener : page_closed_) listener(ctx);
}

}  // namespace orvalix::shell
