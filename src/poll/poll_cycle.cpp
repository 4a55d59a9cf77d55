#include "poll/poll_cycle.h"

#include <chrono>
#include <cmath>
#include <optional>
#include <string>

#include "base/quote.h"
#include "base/wall_clock.h"
#include "log/logger.h"
#include "poll/read_device.h"
#include "poll/reconnect_decision.h"

namespace fieldpoll::poll {
namespace {

// A register whose reading is NaN or infinite is named at most once a minute: a meter
// that shows "no value" this way would otherwise fill the log every pass.
void log_not_finite(remote& dev, const register_miss& miss, std::chrono::steady_clock::time_point now) {
  constexpr auto quiet_for = std::chrono::minutes(1);
  auto& last = dev.not_finite_logged.at(miss.Index);
  if (last && now - *last < quiet_for) return;
  last = now;
  const char* what = std::isnan(miss.Reading) ? "NaN" : (miss.Reading > 0 ? "+Inf" : "-Inf");
  logger.print("register " + quote(miss.Register.Name) + " of " + quote(dev.name) + " read as " + what + ": no field");
}

}  // namespace

bool poll_device(device_roster& devices, std::size_t i, write_api& writer, clock_check& stamps, cycle_events& events) {
  remote& dev = *devices.connected(i);
  std::optional<error> failure;  // the last failed read
  device_reading reading = read_device(
      *dev.client, dev.name, dev.plan,
      [&](const register_miss& miss) {
        events.alive();
        if (miss.NotFinite) {
          log_not_finite(dev, miss, devices.now());
          return poll_step::go_on;
        }
        if (miss.ReadFailure == nullptr) {
          logger.printf("Unsupported quantity of registers (%d)", miss.Register.Quantity);
          return poll_step::go_on;
        }
        const error& err = *miss.ReadFailure;
        failure = err;
        logger.printf("failed to read: %v\n", err);
        if (after_read_failure(err.text(), dev.read_state) == link_action::keep) return poll_step::go_on;
        logger.print("trying to restart modbus client");
        return devices.reopen(i, err) ? poll_step::go_on : poll_step::stop;
      },
      {},
      [&] {
        events.alive();
        dev.read_state = {};  // answered, whatever its registers make of it
      });
  if (failure) events.device_failed(i, dev.name, *failure);
  point& p = reading.Point;
  if (reading.Step == poll_step::stop) {
    // The connection is gone and not back yet: what was read before is still a reading.
    if (p.Fields.empty()) return false;
    set_point_time(p, wall_clock_now());
  }
  const bool answered = !failure || !p.Fields.empty();
  if (answered) events.device_answered(i, dev.name);
  const auto stamp = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(*p.TimeNs)));
  const clock_check::verdict verdict = stamps.check(stamp, devices.now());
  if (verdict.Notice) logger.print(stamps.notice());
  if (!verdict.Send) return answered;  // dropped like a refused write: nothing is kept for later
  p.Tags = dev.tags;
  const status sent = writer.send_point(p);
  if (sent.ok()) {
    events.point_stored(*p.TimeNs);
  } else {
    logger.print(sent.failure());
    events.write_failed(sent.failure());
  }
  (void)writer.flush_writes();  // each point is written as it is sent: nothing is left to fail
  return answered;
}

poll_cycle::poll_cycle(device_roster& devices, write_api& writer, std::int64_t sample_rate, cycle_events& events)
    : devices_(devices), writer_(writer), sample_rate_(sample_rate), events_(events) {}

void poll_cycle::pass() {
  polled_ = false;
  std::size_t answered = 0;
  for (std::size_t i = 0; i < devices_.size(); ++i) {
    devices_.service();
    if (devices_.connected(i) == nullptr) {
      if (const auto& why = devices_.last_failure(i)) events_.device_failed(i, devices_.name(i), *why);
      continue;
    }
    polled_ = true;
    if (poll_device(devices_, i, writer_, stamps_, events_)) ++answered;
  }
  events_.pass_ended(answered, devices_.size());
}

void poll_cycle::pause() {
  devices_.wait_until(pause_end(sample_rate_, devices_.now()));
  // A pass with nothing to read would follow at once: wait for a device instead.
  if (!polled_) devices_.wait_for_a_connection();
}

void run_poll_cycle(device_roster& devices, write_api& writer, std::int64_t sample_rate, cycle_events& events) {
  poll_cycle cycle(devices, writer, sample_rate, events);
  for (;;) {
    cycle.pass();
    cycle.pause();
  }
}

}  // namespace fieldpoll::poll
