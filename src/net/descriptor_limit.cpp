/*
 * Splits the descriptor numbers into a lower share for device sockets and a reserve above it. The
 * soft limit is read anew on each query, so a raised limit counts at once. If it is unreadable or
 * infinite, the share is treated as unbounded.
 */
#include "net/descriptor_limit.h"

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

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

// A limit of 1024 reserves 32, leaving 0..991 to devices; 64 reserves 16.
std::uint64_t descriptor_reserve(std::uint64_t limit) { return std::min(full_reserve, limit / 4); }

bool fits_device_share(int fd, std::uint64_t limit) {
  return fd >= 0 && static_cast<std::uint64_t>(fd) < limit - descriptor_reserve(limit);
}

std::size_t device_descriptors_free() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<std::size_t>::max();
  }
  const std::uint64_t share = limit.rlim_cur - descriptor_reserve(limit.rlim_cur);
  DIR* open_ones = ::opendir("/proc/self/fd");
  if (open_ones == nullptr) return std::numeric_limits<std::size_t>::max();  // the refusal at socket() still holds
  const int own = ::dirfd(open_ones);
  std::uint64_t taken = 0;
  while (const dirent* e = ::readdir(open_ones)) {
    if (e->d_name[0] == '.') continue;
    const long fd = std::strtol(e->d_name, nullptr, 10);
    // The directory's own descriptor is skipped because it is closed before the result is used.
    // Numbers in the reserve do not reduce the share.
    if (fd != own && fd >= 0 && static_cast<std::uint64_t>(fd) < share) ++taken;
  }
  ::closedir(open_ones);
  return static_cast<std::size_t>(share - std::min(share, taken));
}

bool fits_device_share(int fd) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return true;
  return fits_device_share(fd, limit.rlim_cur);
}

}  // namespace fieldpoll::net
