// The process's descriptor limit, and the share of it that device connections may take.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fieldpoll::net {

// Raises the soft limit of open descriptors to the hard one; a refusal changes nothing.
void raise_descriptor_limit();

// Descriptors kept for everything but device connections (the store's connection,
// libcurl's, the process's own) at the top of the range: 32, or a quarter of a limit
// below 128. The probe counts with the same rule.
std::uint64_t descriptor_reserve(std::uint64_t limit);

// Whether a new device socket with descriptor `fd` stays out of the reserve under a limit
// of `limit` descriptors. Descriptors are handed out lowest first, so `fd` in the reserve
// means that every lower one is taken.
bool fits_device_share(int fd, std::uint64_t limit);

// fits_device_share under the current soft limit.
bool fits_device_share(int fd);

// How many more device sockets fit below the reserve under the current soft limit: the
// free descriptor numbers below it (SIZE_MAX without a limit).
std::size_t device_descriptors_free();

}  // namespace fieldpoll::net
