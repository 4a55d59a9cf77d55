/*
 * Checks the conversion of a sample rate in seconds to a pause in nanoseconds, at both ends of the
 * 64-bit range.
 */
#include "poll/pause.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace fieldpoll::poll {
namespace {

TEST(PauseAfterPass, IsTheSampleRateInSecondsNoneBelowOneAndSaturatesAtTheTop) {
  // The last whole second that fits is 9223372036, giving 9223372036000000000 ns; one second more
  // would overflow, so the result stays at the maximum.
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const struct {
    std::int64_t SampleRate;
    std::int64_t Nanoseconds;
  } cases[] = {
      {std::numeric_limits<std::int64_t>::min(), 0},
      {-1, 0},
      {0, 0},
      {1, 1'000'000'000},
      {60, 60'000'000'000},
      {most / 1'000'000'000, most / 1'000'000'000 * 1'000'000'000},
      {most / 1'000'000'000 + 1, most},
      {most, most},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pause_after_pass(c.SampleRate).count(), c.Nanoseconds) << c.SampleRate;
  }
}

}  // namespace
}  // namespace fieldpoll::poll
