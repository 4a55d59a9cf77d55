#include "probe/descriptor_budget.h"

#include "net/descriptor_limit.h"

namespace fieldpoll::probe {

std::uint64_t device_connections_within(std::uint64_t hard_limit) {
  constexpr std::uint64_t standard_streams = 3;
  const std::uint64_t below_reserve = hard_limit - net::descriptor_reserve(hard_limit);
  return below_reserve > standard_streams ? below_reserve - standard_streams : 0;
}

}  // namespace fieldpoll::probe
