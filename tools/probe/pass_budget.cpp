/*
 * Estimates from measured times how long a polling pass takes when the devices answer and how much
 * longer it gets when one of them falls silent. Time-outs are subtracted from each measurement to
 * get the answering time, then the device whose silence would add the most is picked. The result
 * is a summary line, followed by a warning when that silence would more than double the interval
 * between passes.
 */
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

// Counts the registers whose arguments pass the Modbus check; a refused one costs no exchange. The
// casts keep the low 16 bits, so a quantity of 65537 is checked as 1.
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
  // The code below relies on at least one device, as it dereferences `worst` without a further
  // test.
  if (devices.empty()) return {};
  const auto seconds = [](std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); };
  // A device's own time with every read answered: its time-outs taken off.
  const auto answering_time = [&](const device_time& t) {
    // With a limit of 1 s, a device that took 3.2 s with 3 time-outs has an answering time of 0.2
    // s. The clamp below keeps a measurement shorter than its time-outs from becoming negative.
    const double own = seconds(t.Took) - static_cast<double>(t.TimedOut) * exchange_limit;
    return own > 0 ? own : 0.0;
  };
  double now = 0;
  double answering = 0;
  std::size_t timed_out = 0;
  std::string timed_out_where;
  for (const device_time& t : devices) {
    now += seconds(t.Took);
    answering += answering_time(t);
    if (t.TimedOut == 0) continue;
    timed_out += t.TimedOut;
    timed_out_where += (timed_out_where.empty() ? "device " : ", device ") + quote(t.Device->Name);
  }

  // The device that costs most when it goes silent: its reads become a time-out each.
  // Of equal costs, the one with more requests (its own time is then the larger share).
  const device_time* worst = nullptr;
  double worst_cost = 0;
  for (const device_time& t : devices) {
    // The extra time that silence adds: the time-outs replace the answering time. Ten requests at
    // 1 s, normally answered in 0.4 s, cost 9.6 s more.
    const double cost = static_cast<double>(requests_per_pass(*t.Device)) * exchange_limit - answering_time(t);
    // The null test accepts the first device whatever its cost, which is negative when its answers
    // take longer than its time-outs would.
    if (worst == nullptr || cost > worst_cost ||
        (cost == worst_cost && requests_per_pass(*t.Device) > requests_per_pass(*worst->Device))) {
      worst = &t;
      worst_cost = cost;
    }
  }
  // Just one device is assumed silent; the others keep their answering times.
  const double silent = answering + worst_cost;
  const std::string who = "device " + quote(worst->Device->Name);
  std::vector<std::string> out;
  const std::size_t requests = requests_per_pass(*worst->Device);
  // The measured total is mentioned just when time-outs inflated it; otherwise it matches the
  // answering time given next.
  const std::string now_text = timed_out == 0 ? ""
                                              : seconds_text(now) + " now, with " + std::to_string(timed_out) +
                                                    (timed_out == 1 ? " read" : " reads") + " timed out on " +
                                                    timed_out_where + "; ";
  out.push_back("pass time: " + now_text + seconds_text(answering) + " when every device answers, " +
                seconds_text(silent) + " when " + who + " goes silent (" + std::to_string(requests) +
                (requests == 1 ? " register" : " registers") + ", 1 s each); sample_rate is " +
                std::to_string(sample_rate) + " s");

  const double pause = seconds(poll::pause_after_pass(sample_rate));
  const double period = answering + pause;
  const double stretched = silent + pause;
  // The pause counts on both sides, so a long one hides a slow pass. With a pause of 10 s, going
  // from 2 s to 25 s stretches the period from 12 s to 35 s, which is over 24 s and warns.
  if (stretched > 2 * period) {
    out.push_back("warning: " + who + " going silent would stretch the time from one pass to the next from " +
                  seconds_text(period) + " to " + seconds_text(stretched) +
                  ", more than twice: every other device is read that much less often");
  }
  return out;
}

}  // namespace fieldpoll::probe
