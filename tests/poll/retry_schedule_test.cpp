#include "poll/retry_schedule.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace fieldpoll::poll {
namespace {

using namespace std::chrono_literals;
using clock_type = retry_schedule::clock;

struct failure_step {
  clock_type::duration At;    // since the first failure
  bool Logged;
  clock_type::duration Wait;  // until the next attempt
};

TEST(RetrySchedule, WaitsDoubleUpToHalfAMinuteAndFailuresAreLoggedOnceAMinute) {
  // Each failure comes when its attempt was due, as a refused connect does.
  const std::vector<failure_step> steps = {
      {0s, true, 1s},     {1s, false, 2s},    {3s, false, 4s},   {7s, false, 8s},   {15s, false, 16s},
      {31s, false, 30s},  {61s, true, 30s},   {91s, false, 30s}, {121s, true, 30s},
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
  s.connected();
  EXPECT_TRUE(s.failed(t0 + 10s));
  EXPECT_EQ(s.next_attempt(), t0 + 11s);
}

}  // namespace
}  // namespace fieldpoll::poll
