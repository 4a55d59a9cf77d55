#include "probe/descriptor_budget.h"

namespace fieldpoll::probe {

std::uint64_t device_connections_within(std::uint64_t hard_limit) {
  return hard_limit > collector_descriptor_reserve ? hard_limit - collector_descriptor_reserve : 0;
}

}  // namespace fieldpoll::probe
