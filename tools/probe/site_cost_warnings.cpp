/*
 * Collects the names of the polled devices in one pass, warning about missing hosts on the way,
 * then judges that list as a whole for repeated names and for its size against the descriptor
 * limit. The limit is a parameter, which hard_descriptor_limit can supply.
 */
#include "probe/site_cost_warnings.h"

#include <sys/resource.h>


#include "base/quote.h"
#include "poll/remote.h"
#include "probe/descriptor_budget.h"
#include "probe/repeated_names.h"

namespace fieldpoll::probe {

std::vector<std::string> site_cost_warnings(const config& cfg, std::optional<std::uint64_t> descriptor_hard_limit) {
  std::vector<std::string> out;
  // Views into cfg's device names, one entry per polled device, so repeats count towards the
  // number of connections too.
  std::vector<std::string_view> names;
  for (const device& d : cfg.Devices) {
    if (!poll::is_polled(d)) continue;
    names.push_back(d.Name);
    if (d.Modbus.Host.empty()) {
      out.push_back("warning: device " + quote(d.Name) + " has no host: fieldpoll connects to port " +
                    std::to_string(d.Modbus.Port) + " of this machine");
    }
  }
  for (const repeated_name& r : repeated_names(names)) {
    out.push_back("warning: device " + quote(names[r.First]) + " is configured " + std::to_string(r.Count) +
                  " times: their points land in one series, where fields of the same name mix");
  }
  const std::uint64_t polled = names.size();
  if (descriptor_hard_limit) {
    const std::uint64_t room = device_connections_within(*descriptor_hard_limit);
    // Also keeps the unsigned polled - room below from wrapping.
    if (polled > room) {
      out.push_back("warning: " + std::to_string(polled) + " devices are polled, but under a descriptor limit of " +
                    std::to_string(*descriptor_hard_limit) + " (the hard limit here) the collector holds at most " +
                    std::to_string(room) + " device connections: " + std::to_string(polled - room) +
                    " devices would be left out; raise LimitNOFILE of the service");
    }
  }
  return out;
}

std::optional<std::uint64_t> hard_descriptor_limit() {
  struct rlimit limit {};
  // A failed call gives the same empty result as an unlimited one, and site_cost_warnings then
  // skips the descriptor check.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max == RLIM_INFINITY) return std::nullopt;
  return static_cast<std::uint64_t>(limit.rlim_max);
}

}  // namespace fieldpoll::probe
