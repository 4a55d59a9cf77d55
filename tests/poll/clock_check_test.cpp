#include "poll/clock_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace fieldpoll::poll {
namespace {

using namespace std::chrono_literals;
using wall = std::chrono::system_clock;
using steady = std::chrono::steady_clock;

// 2026-03-01T12:00:00Z
const wall::time_point built = wall::time_point(1772366400s);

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

TEST(ClockIsPlausible, TheBuildTimeIsARealTimeBeforeNow) {
  EXPECT_GT(build_time(), wall::time_point(1577836800s)) << "before 2020: no build time was given";
  EXPECT_LE(build_time(), wall::now());
}

TEST(ClockCheck, NamesTheBuildTimeInItsNotice) {
  EXPECT_EQ(clock_check(built).notice(),
            "clock is before the build time (2026-03-01T12:00:00Z): points are dropped until it is set");
}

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
  clock_check check(built);
  const steady::time_point start = steady::now();
  for (const step& s : steps) {
    const clock_check::verdict v = check.check(s.now, start + s.steady_at);
    EXPECT_EQ(v.Send, s.send) << "at " << s.steady_at.count() << " ms";
    EXPECT_EQ(v.Notice, s.notice) << "at " << s.steady_at.count() << " ms";
  }
}

}  // namespace
}  // namespace fieldpoll::poll
