// A path dead for five minutes: as for 20 s, the device's points come back within the
// longest retry wait and the other device keeps its period throughout.
#include <gtest/gtest.h>

#include <chrono>

#include "reliability/device_outage.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;

TEST(DeviceOutageSlow, APathDeadForFiveMinutesCostsOnlyItsDevicesPoints) {
  outage_figures f;
  measure_dead_path(5min, f);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_LE(f.OthersLargestGap, 4500ms);
  EXPECT_LE(f.FirstPointAfter, 37s);
}

TEST(DeviceOutageSlow, AMeterRefusingForFiveMinutesCostsOnlyItsOwnPoints) {
  outage_figures f;
  measure_refusing_device(5min, f);
  if (HasFatalFailure() || IsSkipped()) return;
  EXPECT_LE(f.OthersLargestGap, 2500ms);
  EXPECT_LE(f.FirstPointAfter, 32s);
}

}  // namespace
}  // namespace fieldpoll::test
