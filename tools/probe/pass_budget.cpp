#include "probe/pass_budget.h"

#include <cstdio>

#include "base/quote.h"
#include "modbus/modbus_client.h"
#include "modbus/modbus_frame.h"
#include "poll/timing.h"

namespace fieldpoll::probe {
namespace {

// The collector's time limit of one exchange, in seconds.
const double exchange_limit = std::chrono::duration<double>(modbus::modbus_timeouts{}.Request).count();

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

}  // namespace

std::size_t requests_per_pass(const device& d) {
  std::size_t n = 0;
  for (const register_& reg : d.Registers) {
    if (!modbus::check_read_arguments(static_cast<std::uint16_t>(reg.Address), static_cast<std::uint16_t>(reg.Quantity))) {
      ++n;
    }
  }
  return n;
}

std::vector<std::string> pass_budget_lines(const std::vector<device_time>& devices, std::int64_t sample_rate) {
  if (devices.empty()) return {};
  const auto seconds = [](std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); };
  double answering = 0;
  for (const device_time& t : devices) answering += seconds(t.Took);

  // The worst single device to go silent: its reads replaced by a time-out each.
  const device_time* worst = nullptr;
  double silent = 0;
  for (const device_time& t : devices) {
    const double with_it =
        answering - seconds(t.Took) + static_cast<double>(requests_per_pass(*t.Device)) * exchange_limit;
    if (worst == nullptr || with_it > silent) {
      worst = &t;
      silent = with_it;
    }
  }
  const std::string who = "device " + quote(worst->Device->Name);
  std::vector<std::string> out;
  const std::size_t requests = requests_per_pass(*worst->Device);
  out.push_back("pass time: " + seconds_text(answering) + " when every device answers, " + seconds_text(silent) +
                " when " + who + " goes silent (" + std::to_string(requests) + (requests == 1 ? " register" : " registers") +
                ", 1 s each); sample_rate is " + std::to_string(sample_rate) + " s");

  const double pause = seconds(poll::pause_after_pass(sample_rate));
  const double period = answering + pause;
  const double stretched = silent + pause;
  if (stretched > 2 * period) {
    out.push_back("warning: " + who + " going silent would stretch the time from one pass to the next from " +
                  seconds_text(period) + " to " + seconds_text(stretched) +
                  ", more than twice: every other device is read that much less often");
  }
  return out;
}

}  // namespace fieldpoll::probe
