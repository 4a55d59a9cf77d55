#include "poll/pause.h"

#include <limits>

namespace fieldpoll::poll {

std::chrono::nanoseconds pause_after_pass(std::int64_t sample_rate) {
  constexpr std::int64_t per_second = 1'000'000'000;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  if (sample_rate <= 0) return std::chrono::nanoseconds(0);
  if (sample_rate > most / per_second) return std::chrono::nanoseconds(most);
  return std::chrono::nanoseconds(sample_rate * per_second);
}

std::optional<std::chrono::steady_clock::time_point> pause_end(std::int64_t sample_rate,
                                                               std::chrono::steady_clock::time_point now) {
  using clock = std::chrono::steady_clock;
  const auto pause = std::chrono::duration_cast<clock::duration>(pause_after_pass(sample_rate));
  if (pause >= clock::time_point::max() - now) return std::nullopt;
  return now + pause;
}

}  // namespace fieldpoll::poll
