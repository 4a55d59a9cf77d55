#include "poll/poll_cycle.h"

#include <chrono>
#include <cstddef>

#include "log/logger.h"
#include "poll/timing.h"
#include "poll/read_device.h"
#include "poll/reconnect_decision.h"

namespace fieldpoll::poll {
namespace {

// Logs a failed read and reopens the device's connection when the error shows it broken.
poll_step handle_read_failure(remote& dev, const error& err) {
  logger.printf("failed to read: %v\n", err);
  if (after_read_failure(err.text(), dev.read_state) == link_action::keep) return poll_step::go_on;
  logger.print("trying to restart modbus client");
  (void)dev.client->close();  // the connection is gone; how its close went changes nothing
  dev.read_state = {};
  if (const status reopened = dev.client->open(); !reopened.ok()) {
    logger.printf("failed to restart: %v\n", reopened.failure());
    return poll_step::stop;
  }
  return poll_step::go_on;
}

}  // namespace

poll_step poll_device(remote& dev, write_api& writer, clock_check& stamps) {
  device_reading reading = read_device(
      *dev.client, dev.name, dev.registers,
      [&dev](const register_miss& miss) {
        if (miss.ReadFailure != nullptr) return handle_read_failure(dev, *miss.ReadFailure);
        dev.read_state = {};  // answered, though the quantity makes no value
        logger.printf("Unsupported quantity of registers (%d)", miss.Register.Quantity);
        return poll_step::go_on;
      },
      [&dev](const register_&, std::int32_t) { dev.read_state = {}; });
  if (reading.Step == poll_step::stop) return poll_step::stop;
  const auto stamp = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(*reading.Point.TimeNs)));
  const clock_check::verdict verdict = stamps.check(stamp, std::chrono::steady_clock::now());
  if (verdict.Notice) logger.print(stamps.notice());
  if (!verdict.Send) return poll_step::go_on;  // dropped like a refused write: nothing is kept for later
  reading.Point.Tags = dev.tags;
  if (const status sent = writer.send_point(reading.Point); !sent.ok()) logger.print(sent.failure());
  (void)writer.flush_writes();  // each point is written as it is sent: nothing is left to fail
  return poll_step::go_on;
}

int run_poll_cycle(device_roster& devices, write_api& writer, std::int64_t sample_rate) {
  clock_check stamps;
  for (;;) {
    bool polled = false;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      devices.service();
      remote* dev = devices.connected(i);
      if (dev == nullptr) continue;
      polled = true;
      if (poll_device(*dev, writer, stamps) == poll_step::stop) return stopped_exit_status;
    }
    devices.wait_until(pause_end(sample_rate, device_roster::clock::now()));
    // A pass with nothing to read would follow at once: wait for a device instead.
    if (!polled) devices.wait_for_a_connection();
  }
}

}  // namespace fieldpoll::poll
