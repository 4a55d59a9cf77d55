// What a site costs the collector that it does not say: devices on this machine by
// accident, devices sharing a series, and more devices than descriptors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"

namespace fieldpoll::probe {

// One "warning: ..." line each, for the polled devices: a device without host, a name
// given to more than one device, and devices beyond what `descriptor_hard_limit` leaves
// room for (nothing is said of that when the limit is unknown or unlimited).
std::vector<std::string> site_cost_warnings(const config& cfg, std::optional<std::uint64_t> descriptor_hard_limit);

// The hard limit on open descriptors of this process; nothing when unlimited.
std::optional<std::uint64_t> hard_descriptor_limit();

}  // namespace fieldpoll::probe
