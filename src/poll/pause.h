// The pause between two passes of the poll cycle.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace fieldpoll::poll {

// None for a period of zero or less. Periods too long for a 64-bit nanosecond count
// saturate instead of wrapping around.
std::chrono::nanoseconds pause_after_pass(std::int64_t sample_rate);

// The end of the pause after a pass that ended at `now`: `now` itself for no pause, none
// for a pause that reaches past the end of the clock (a wait for ever).
std::optional<std::chrono::steady_clock::time_point> pause_end(std::int64_t sample_rate,
                                                               std::chrono::steady_clock::time_point now);

}  // namespace fieldpoll::poll
