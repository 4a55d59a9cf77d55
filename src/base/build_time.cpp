/*
 * Turns the epoch seconds compiled into the program into a time point.
 */
#include "base/build_time.h"

namespace fieldpoll {

std::chrono::system_clock::time_point build_time() {
  return std::chrono::system_clock::time_point(std::chrono::seconds(FIELDPOLL_BUILD_EPOCH));
}

}  // namespace fieldpoll
