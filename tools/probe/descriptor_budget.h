// How many device connections the collector can hold under a descriptor limit.
#pragma once

#include <cstdint>

namespace fieldpoll::probe {

// Descriptors the collector keeps for itself: the three standard streams and room for
// the store's connection and the HTTP client's own descriptors.
inline constexpr std::uint64_t collector_descriptor_reserve = 16;

// The device connections that fit when the collector raises its soft limit to
// `hard_limit`: each device holds one socket for the whole run.
std::uint64_t device_connections_within(std::uint64_t hard_limit);

}  // namespace fieldpoll::probe
