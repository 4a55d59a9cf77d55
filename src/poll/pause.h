// The pause between two passes of the poll cycle.
#pragma once

#include <chrono>
#include <cstdint>

namespace fieldpoll::poll {

// None for a period of zero or less. Periods too long for a 64-bit nanosecond count
// saturate instead of wrapping around.
std::chrono::nanoseconds pause_after_pass(std::int64_t sample_rate);

}  // namespace fieldpoll::poll
