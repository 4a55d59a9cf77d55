// A device away for 20 s, by refusing or by a dead path: no exit, no point twice, the other
// device on its period, and the device polled again within the longest retry wait.
#include "reliability/device_outage.h"

#include <gtest/gtest.h>

#include <chrono>

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;

// The other device's gap: its period of 1 s, plus the away device's two registers of 1 s
// each while its dead connection is not yet given up, plus the quarter second a reopen
// may hold the pass, plus scheduling slack.
constexpr std::chrono::milliseconds others_gap_limit = 4500ms;
// Back within the longest retry wait (30 s), a connect limit (5 s) and a pass.
constexpr std::chrono::milliseconds back_within = 37s;

TEST(DeviceOutage, AMeterRefusingFor20sCostsOnlyItsOwnPoints) {
  outage_figures f;
  measure_refusing_device(20s, f);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_LE(f.OthersLargestGap, 2500ms) << "a refusing meter holds up nobody";
  // Refusals come at once, so the waits run 1, 2, 4, 8, 16 s, each cut by up to half:
  // the one under way when the meter listens again is at most the longest, 30 s.
  EXPECT_LE(f.FirstPointAfter, 30s + 2s);
}

TEST(DeviceOutage, APathDeadFor20sCostsOnlyItsDevicesPoints) {
  outage_figures f;
  measure_dead_path(20s, f);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_LE(f.OthersLargestGap, others_gap_limit);
  EXPECT_LE(f.FirstPointAfter, back_within);
}

}  // namespace
}  // namespace fieldpoll::test
