/*
 * Checks how many file descriptors device sockets may take, first as arithmetic on a given limit,
 * then on the process's real RLIMIT_NOFILE. A reserve is held back at the top of the range.
 */
#include "net/descriptor_limit.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

namespace fieldpoll::net {
namespace {

struct share_case {
  std::uint64_t Limit;
  int Fd;
  bool Fits;
};

TEST(DescriptorLimit, DeviceSocketsStayBelowTheReserve) {
  // A descriptor fits when it is below limit minus reserve: 1024 - 32 = 992, so 991 is the last.
  // Limit 3 reserves nothing.
  const share_case cases[] = {
      {1024, 0, true},    {1024, 991, true},  {1024, 992, false}, {1024, 1023, false},
      {64, 47, true},     {64, 48, false},    {16, 11, true},     {16, 12, false},
      {3, 2, true},       {1048576, 1048543, true}, {1048576, 1048544, false}, {1024, -1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fits_device_share(c.Fd, c.Limit), c.Fits) << "limit " << c.Limit << ", fd " << c.Fd;
  }
}

TEST(DescriptorLimit, ReserveIsThirtyTwoOrAQuarterOfASmallLimit) {
  const struct {
    // A quarter, rounded down, capped at 32: 127 gives 31.
    std::uint64_t Limit;
    std::uint64_t Reserve;
  } cases[] = {{0, 0}, {3, 0}, {16, 4}, {64, 16}, {127, 31}, {128, 32}, {1024, 32}, {1048576, 32}};
  for (const auto& c : cases) EXPECT_EQ(descriptor_reserve(c.Limit), c.Reserve) << "limit " << c.Limit;
}

TEST(DescriptorLimit, RaisingSetsTheSoftLimitToTheHardOne) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit lowered = before;
  // Only the soft limit drops, and it may not exceed the hard one, or setrlimit fails.
  lowered.rlim_cur = std::min<rlim_t>(before.rlim_max, 64);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  raise_descriptor_limit();
  rlimit after{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
  setrlimit(RLIMIT_NOFILE, &before);
}

}  // namespace
}  // namespace fieldpoll::net
