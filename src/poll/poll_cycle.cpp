#include "poll/poll_cycle.h"

#include <chrono>
#include <thread>

#include "log/logger.h"
#include "poll/pause.h"
#include "poll/read_device.h"
#include "poll/reconnect.h"

namespace fieldpoll::poll {
namespace {

// Logs a failed read and reopens the device's connection when the error shows it broken.
poll_step handle_read_failure(remote& dev, const error& err) {
  logger.printf("failed to read: %v\n", err);
  if (after_read_failure(err.text()) == link_action::keep) return poll_step::go_on;
  logger.print("trying to restart modbus client");
  (void)dev.client->close();  // the connection is gone; how its close went changes nothing
  if (const status reopened = dev.client->open(); !reopened.ok()) {
    logger.printf("failed to restart: %v\n", reopened.failure());
    return poll_step::stop;
  }
  return poll_step::go_on;
}

}  // namespace

poll_step poll_device(remote& dev, write_api& writer, clock_check& stamps) {
  const device_reading reading =
      read_device(*dev.client, dev.name, dev.registers, [&dev](const register_miss& miss) {
        if (miss.ReadFailure != nullptr) return handle_read_failure(dev, *miss.ReadFailure);
        logger.printf("Unsupported quantity of registers (%d)", miss.Register.Quantity);
        return poll_step::go_on;
      });
  if (reading.Step == poll_step::stop) return poll_step::stop;
  const auto stamp = std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::nanoseconds(*reading.Point.TimeNs)));
  const clock_check::verdict verdict = stamps.check(stamp, std::chrono::steady_clock::now());
  if (verdict.Notice) logger.print(stamps.notice());
  if (!verdict.Send) return poll_step::go_on;  // dropped like a refused write: nothing is kept for later
  if (const status sent = writer.send_point(reading.Point); !sent.ok()) logger.print(sent.failure());
  (void)writer.flush_writes();  // each point is written as it is sent: nothing is left to fail
  return poll_step::go_on;
}

int run_poll_cycle(std::vector<remote>& remotes, write_api& writer, std::int64_t sample_rate) {
  const auto pause = pause_after_pass(sample_rate);
  clock_check stamps;
  for (;;) {
    for (remote& dev : remotes) {
      if (poll_device(dev, writer, stamps) == poll_step::stop) return stopped_exit_status;
    }
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

}  // namespace fieldpoll::poll
