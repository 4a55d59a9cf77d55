#include "poll/pause.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <chrono>
#include <limits>
#include <optional>

namespace fieldpoll::poll {
namespace {

TEST(PauseAfterPass, IsTheSampleRateInSecondsNoneBelowOneAndSaturatesAtTheTop) {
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

TEST(PauseEnd, IsNowWithoutAPauseAndNoneWhenThePauseReachesPastTheClock) {
  using clock = std::chrono::steady_clock;
  using std::chrono::seconds;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const clock::time_point now{seconds(1000)};
  const clock::duration room = clock::time_point::max() - now;
  const struct {
    std::int64_t SampleRate;
    std::optional<clock::time_point> End;
  } cases[] = {
      {-1, now},
      {0, now},
      {1, now + seconds(1)},
      {3600, now + seconds(3600)},
      {std::chrono::duration_cast<seconds>(room).count(), now + std::chrono::duration_cast<seconds>(room)},
      {std::chrono::duration_cast<seconds>(room).count() + 1, std::nullopt},
      {most, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pause_end(c.SampleRate, now), c.End) << c.SampleRate;
}

}  // namespace
}  // namespace fieldpoll::poll
