/*
 * Converts a period in seconds to nanoseconds, held within the type's range.
 */
#include "poll/pause.h"

#include <limits>

namespace fieldpoll::poll {

std::chrono::nanoseconds pause_after_pass(std::int64_t sample_rate) {
  constexpr std::int64_t per_second = 1'000'000'000;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  if (sample_rate <= 0) return std::chrono::nanoseconds(0);
  // Tested before multiplying, as signed overflow is undefined: 9223372036 still fits, 9223372037
  // saturates.
  if (sample_rate > most / per_second) return std::chrono::nanoseconds(most);
  return std::chrono::nanoseconds(sample_rate * per_second);
}

}  // namespace fieldpoll::poll
