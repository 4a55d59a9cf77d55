// How many device connections the collector can hold under a descriptor limit.
#pragma once

#include <cstdint>

namespace fieldpoll::probe {

// The device connections that fit when the collector raises its soft limit to
// `hard_limit`: each device holds one socket for the whole run, above the three standard
// streams and below the reserve kept for the store's connection and libcurl's (the top
// of the range: a quarter of a small limit, at most 32).
std::uint64_t device_connections_within(std::uint64_t hard_limit);

}  // namespace fieldpoll::probe
