// The wall clock, read through clock_gettime with the program's own time_t.
#pragma once

#include <chrono>

namespace fieldpoll {

// The time of day on the real-time clock, to the nanosecond. Unlike
// std::chrono::system_clock::now(), which a 32-bit C++ runtime (Debian 12 armhf) may have
// compiled with a 32-bit time_t that ends on 2038-01-19, this reads the clock with the
// 64-bit time_t this program is built with. The epoch when the clock cannot be read: no
// real time lies there, so the stamp check drops what it would have stamped.
std::chrono::system_clock::time_point wall_clock_now();

}  // namespace fieldpoll
