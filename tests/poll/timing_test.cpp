/*
 * Checks the timing rules of polling: the pause between passes, the waits between connect
 * attempts, and whether the clock is good enough to stamp points. Times are passed in rather than
 * read inside, so minutes of waiting are checked without sleeping. The retry schedule and the
 * clock check keep state from call to call, so their steps must run in the order listed.
 */
#include "poll/timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace fieldpoll::poll {
namespace {

using namespace std::chrono_literals;

// The last seconds value that fits 64-bit nanoseconds is 9223372036. One more would overflow when
// multiplied, so the result stays at the maximum instead of wrapping to a negative pause.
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

// Where the pause itself saturates, its end has no value: nullopt means no time point of the clock
// can express it.
TEST(PauseEnd, IsNowWithoutAPauseAndNoneWhenThePauseReachesPastTheClock) {
  using clock = std::chrono::steady_clock;
  using std::chrono::seconds;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  const clock::time_point now{seconds(1000)};
  // The room left is cut down to whole seconds in the cases, so adding it to now still fits, while
  // one second more passes the clock's last time point.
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

using clock_type = retry_schedule::clock;

struct failure_step {
  clock_type::duration At;  // since the first failure
  bool Logged;
  clock_type::duration Wait;  // until the next attempt
};

// Each step's time is the previous time plus its wait: 15 + 16 = 31, then 31 + 30 = 61, as the
// wait is capped instead of reaching 32. The failure at 61 s is logged because a minute has passed
// since 0 s; 91 s is too soon after it, and 121 s is exactly a minute on, which is enough.
TEST(RetrySchedule, WaitsDoubleUpToHalfAMinuteAndFailuresAreLoggedOnceAMinute) {
  // Each failure comes when its attempt was due, as a refused connect does.
  const std::vector<failure_step> steps = {
      {0s, true, 1s},    {1s, false, 2s},  {3s, false, 4s},   {7s, false, 8s},   {15s, false, 16s},
      {31s, false, 30s}, {61s, true, 30s}, {91s, false, 30s}, {121s, true, 30s},
  };
  const auto t0 = clock_type::now();
  retry_schedule s;
  for (const auto& step : steps) {
    EXPECT_EQ(s.failed(t0 + step.At), step.Logged) << step.At.count();
    EXPECT_EQ(s.next_attempt(), t0 + step.At + step.Wait) << step.At.count();
  }
}

TEST(RetrySchedule, AConnectStartsTheWaitsAndTheLogAfresh) {
  const auto t0 = clock_type::now();
  retry_schedule s;
  EXPECT_TRUE(s.failed(t0));
  EXPECT_FALSE(s.failed(t0 + 1s));
  // Without this call the failure at 10 s would go unlogged, being within a minute of the first,
  // and its wait would be 4 s instead of 1 s.
  s.connected();
  EXPECT_TRUE(s.failed(t0 + 10s));
  EXPECT_EQ(s.next_attempt(), t0 + 11s);
}

using wall = std::chrono::system_clock;
using steady = std::chrono::steady_clock;

// 2026-03-01T12:00:00Z
const wall::time_point built = wall::time_point(1772366400s);

// The bound is inclusive: a clock that reads exactly the build time is accepted.
TEST(ClockIsPlausible, FromTheBuildTimeOn) {
  struct plausible_case {
    const char* what;
    wall::time_point now;
    bool plausible;
  };
  const plausible_case cases[] = {
      {"1970, an unset clock", wall::time_point(3s), false}, {"an hour before the build", built - 1h, false},
      {"a second before the build", built - 1s, false},      {"the build time itself", built, true},
      {"a year after the build", built + 24h * 365, true},
  };
  for (const plausible_case& c : cases) EXPECT_EQ(clock_is_plausible(c.now, built), c.plausible) << c.what;
}

// A build time ahead of the real time would make a correct clock look unset, and its points would
// be dropped. The test relies on the clock of the machine it runs on.
TEST(ClockIsPlausible, TheBuildTimeIsARealTimeBeforeNow) {
  EXPECT_GT(build_time(), wall::time_point(1577836800s)) << "before 2020: no build time was given";
  EXPECT_LE(build_time(), wall::now());
}

TEST(ClockCheck, NamesTheBuildTimeInItsNotice) {
  EXPECT_EQ(clock_check(built).notice(),
            "clock is before the build time (2026-03-01T12:00:00Z): points are dropped until it is set");
}

// Sending is decided afresh at each check, but the notice is held back for a minute after the last
// one. A good clock in between does not restart that minute: the drop at 100 s is silent, 39 s
// after the notice at 61 s, and the one at 121 s is told.
TEST(ClockCheck, DropsPointsBeforeTheBuildAndSaysSoOnceAMinute) {
  struct step {
    std::chrono::milliseconds steady_at;  // since the first check
    wall::time_point now;
    bool send;
    bool notice;
  };
  const step steps[] = {
      {0ms, built + 1h, true, false},               // a good clock says nothing
      {1000ms, wall::time_point(5s), false, true},  // the first drop is told at once
      {2000ms, built - 1h, false, false},
      {60999ms, built - 1h, false, false},  // a minute after the notice not yet passed
      {61000ms, built - 1h, false, true},
      {62000ms, built, true, false},  // points go again as soon as the clock is set
      {63000ms, built + 1s, true, false},
      {100000ms, built - 1s, false, false},  // set back: still within the minute of the last notice
      {121000ms, built - 1s, false, true},
  };
  // One object serves all steps, since it remembers when it last gave notice.
  clock_check check(built);
  const steady::time_point start = steady::now();
  for (const step& s : steps) {
    // The wall clock decides whether to send, and the steady clock measures the minute, because
    // the wall clock may jump when it is set.
    const clock_check::verdict v = check.check(s.now, start + s.steady_at);
    EXPECT_EQ(v.Send, s.send) << "at " << s.steady_at.count() << " ms";
    EXPECT_EQ(v.Notice, s.notice) << "at " << s.steady_at.count() << " ms";
  }
}

}  // namespace
}  // namespace fieldpoll::poll
