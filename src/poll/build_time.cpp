/*
 * Converts the build's epoch constant, counted in seconds, to a system clock time point.
 */
#include "poll/build_time.h"

namespace fieldpoll::poll {

std::chrono::system_clock::time_point build_time() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(FIELDPOLL_BUILD_EPOCH));
}

}  // namespace fieldpoll::poll
