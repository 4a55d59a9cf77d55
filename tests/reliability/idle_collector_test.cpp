// A collector with nothing to poll and no pause between passes waits instead of spinning.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>

#include "reliability/collector_harness.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;

// One configuration that gives the collector nothing to poll. Lines is compared for equality, so a
// repeated diagnostic fails the case just as a missing one does.
struct idle_case {
  const char* Name;
  std::string Config;
  std::size_t Lines;  // diagnostic lines it logs
};

void PrintTo(const idle_case& c, std::ostream* os) { *os << c.Name; }

class IdleCollector : public testing::TestWithParam<idle_case> {};

// The first 500 ms keep start-up cost out of the measurement, which is the difference of two
// readings 3 s apart. The limit of 150 ms is 5% of one core, while a loop spinning on one core
// would use about 3000 ms. The running() check rules out a collector that used little because it
// had ended.
TEST_P(IdleCollector, UsesAlmostNoProcessorTime) {
  const idle_case& ic = GetParam();
  collector_process c(ic.Config);
  std::this_thread::sleep_for(500ms);
  const auto before = processor_time(c.pid());
  std::this_thread::sleep_for(3s);
  const auto used = processor_time(c.pid()) - before;
  std::cout << ic.Name << ": " << used.count() << " ms of processor time in 3 s\n";
  EXPECT_LT(used, 150ms);
  EXPECT_TRUE(c.child().running());
  EXPECT_EQ(c.messages().size(), ic.Lines) << c.err();
}

INSTANTIATE_TEST_SUITE_P(
    IdleCollector, IdleCollector,
    testing::Values(idle_case{"no devices", config_text(0, 9, {}), 0},
                    idle_case{"every device down", config_text(0, 9, {{"down", free_tcp_port(), {{"r0", 0}}}}), 1},
                    idle_case{"configuration not readable", "{", 1}),
    [](const auto& param_info) { return case_name(param_info.param.Name); });

}  // namespace
}  // namespace fieldpoll::test
