/*
 * Adds the seconds and nanoseconds of one clock reading, then casts the sum to the system clock's
 * own tick, which may be coarser.
 */
#include "base/wall_clock.h"

#include <time.h>

namespace fieldpoll {

std::chrono::system_clock::time_point wall_clock_now() {
  struct timespec now {};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return {};
  const auto since_epoch = std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

}  // namespace fieldpoll
