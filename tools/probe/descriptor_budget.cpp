/*
 * Takes the reserve and the standard streams off the limit, stopping at 0: a limit of 1024 gives
 * 1024 - 32 - 3 = 989, and 4 gives 0.
 */
#include "probe/descriptor_budget.h"

#include <algorithm>

namespace fieldpoll::probe {

std::uint64_t device_connections_within(std::uint64_t hard_limit) {
  constexpr std::uint64_t standard_streams = 3;
  const std::uint64_t reserve = std::min<std::uint64_t>(32, hard_limit / 4);
  const std::uint64_t below_reserve = hard_limit - reserve;
  return below_reserve > standard_streams ? below_reserve - standard_streams : 0;
}

}  // namespace fieldpoll::probe
