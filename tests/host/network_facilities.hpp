/*
 * Lets a test host add the network facilities to its registry.
 */
#pragma once
#include "config/builtin_config.hpp"
#include "shell/facility.hpp"

namespace orvalix::testhost {

void register_network_facilities(shell::FacilityRegistry& registry, const config::BuiltInConfig& config);

}  // namespace orvalix::testhost
