// When this program was built: no real time lies before it.
#pragma once

#include <chrono>

namespace fieldpoll {

// The build's SOURCE_DATE_EPOCH, else its commit time, else the time of configuring
// (cmake/build_epoch.cmake).
std::chrono::system_clock::time_point build_time();

}  // namespace fieldpoll
