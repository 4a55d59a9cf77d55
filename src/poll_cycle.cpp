#include "poll_cycle.h"

#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "device/register_value.h"
#include "log/logger.h"
#include "store/point.h"

namespace fieldpoll {
namespace {

using clock = device_roster::clock;

// Logs a failed read and reopens the device's connection when the error shows it
// broken; the error of a reopen that failed.
status handle_read_failure(remote& dev, const error& err) {
  logger.printf("failed to read: %v\n", err);
  if (decide_after_failed_read(err.text(), dev.read_state) != read_failure_action::restart) return std::nullopt;
  logger.print("trying to restart modbus client");
  dev.client->close();
  dev.read_state = {};
  if (status reopened = dev.client->open()) {
    logger.printf("failed to restart: %v\n", *reopened);
    return reopened;
  }
  return std::nullopt;
}

// One device's turn in a pass: read every register, then send the device's point.
status poll_device(remote& dev, write_api& writer) {
  point p = make_point(dev.name, dev.registers.size());
  for (const register_& reg : dev.registers) {
    auto res = dev.client->read_holding_registers(static_cast<std::uint16_t>(reg.Address),
                                                  static_cast<std::uint16_t>(reg.Quantity));
    if (!res) {
      if (status failed = handle_read_failure(dev, res.failure())) return failed;
      continue;
    }
    dev.read_state = {};
    const auto raw = combine_registers(reg.Quantity, res.value());
    if (!raw) {
      logger.printf("Unsupported quantity of registers (%d)", reg.Quantity);
      continue;
    }
    add_field(p, reg.Name, scale_reading(*raw, reg.Factor));
  }
  set_point_time(p, std::chrono::system_clock::now());
  if (const status sent = writer.send_point(p)) logger.print(*sent);
  writer.flush_writes();
  return std::nullopt;
}

// The end of the pause after a pass ending at `now`; none for a pause too long to
// count. A period of zero or less gives no pause.
std::optional<clock::time_point> pause_end(std::int64_t sample_rate, clock::time_point now) {
  using std::chrono::seconds;
  if (sample_rate <= 0) return now;
  const auto room = std::chrono::duration_cast<seconds>(clock::time_point::max() - now).count();
  if (sample_rate >= room) return std::nullopt;
  return now + seconds(sample_rate);
}

}  // namespace

error poll_cycle(device_roster& devices, write_api& writer, std::int64_t sample_rate) {
  for (;;) {
    bool polled = false;
    for (std::size_t i = 0; i < devices.size(); ++i) {
      devices.service();
      remote* dev = devices.connected(i);
      if (dev == nullptr) continue;
      polled = true;
      if (status failed = poll_device(*dev, writer)) return *failed;
    }
    devices.wait_until(pause_end(sample_rate, clock::now()));
    // A pass with nothing to read would follow at once: wait for a device instead.
    if (!polled) devices.wait_for_a_connection();
  }
}

}  // namespace fieldpoll
