#include "net/descriptor_limit.h"

#include <sys/resource.h>

#include <algorithm>

namespace fieldpoll::net {

namespace {

constexpr std::uint64_t full_reserve = 32;

}  // namespace

void raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
}

std::uint64_t descriptor_reserve(std::uint64_t limit) { return std::min(full_reserve, limit / 4); }

bool fits_device_share(int fd, std::uint64_t limit) {
  return fd >= 0 && static_cast<std::uint64_t>(fd) < limit - descriptor_reserve(limit);
}

bool fits_device_share(int fd) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return fits_device_share(fd, limit.rlim_cur);
}

}  // namespace fieldpoll::net
