// When this program was built: its own library, linked by the program, so that a test can
// link a build of the collector made at another time.
#pragma once

#include <chrono>

namespace fieldpoll {

// The commit or build time (see cmake/build_epoch.cmake): no real time lies before it.
std::chrono::system_clock::time_point build_time();

}  // namespace fieldpoll
