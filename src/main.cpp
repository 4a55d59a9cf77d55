// fieldpoll: polls Modbus TCP devices and writes their readings to InfluxDB.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/config.h"
#include "config/options.h"
#include "config/read_config.h"
#include "device/device_setup.h"
#include "device/register_value.h"
#include "log/logger.h"
#include "log/standard_streams.h"
#include "store/collector_store.h"
#include "store/point.h"
#include "store/write_api.h"

namespace fieldpoll {
namespace {

// Texts of a read error that mean the connection itself is gone.
constexpr std::string_view error_strings[] = {"connection reset by peer", "broken pipe"};

// Logs a failed read and reopens the device's connection when the error shows it broken.
// A connection that cannot be reopened ends the process: a restart from outside is the repair.
void handle_read_failure(remote& dev, const error& err) {
  logger.printf("failed to read: %v\n", err);
  for (const std::string_view error_string : error_strings) {
    if (err.text().find(error_string) == std::string::npos) continue;
    logger.print("trying to restart modbus client");
    dev.client->close();
    if (const status reopened = dev.client->open()) {
      logger.printf("failed to restart: %v\n", *reopened);
      std::_Exit(1);
    }
    return;
  }
}

// One device's turn in a pass: read every register, then send the device's point.
void poll_device(remote& dev, write_api& writer) {
  point p = make_point(dev.name, dev.registers.size());
  for (const register_& reg : dev.registers) {
    auto res = dev.client->read_holding_registers(static_cast<std::uint16_t>(reg.Address),
                                                  static_cast<std::uint16_t>(reg.Quantity));
    if (!res) {
      handle_read_failure(dev, res.failure());
      continue;
    }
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
}

// The pause after a pass; none for a period of zero or less. Periods too long for a
// 64-bit nanosecond count saturate instead of wrapping around.
std::chrono::nanoseconds pause_after_pass(std::int64_t sample_rate) {
  constexpr std::int64_t per_second = 1'000'000'000;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  if (sample_rate <= 0) return std::chrono::nanoseconds(0);
  if (sample_rate > most / per_second) return std::chrono::nanoseconds(most);
  return std::chrono::nanoseconds(sample_rate * per_second);
}

[[noreturn]] void poll_cycle(std::vector<remote>& remotes, write_api& writer, std::int64_t sample_rate) {
  const auto pause = pause_after_pass(sample_rate);
  for (;;) {
    for (remote& dev : remotes) poll_device(dev, writer);
    if (pause.count() > 0) std::this_thread::sleep_for(pause);
  }
}

}  // namespace
}  // namespace fieldpoll

int main(int argc, char** argv) {
  using namespace fieldpoll;
  // The logger is a global, ready before main runs.
  keep_standard_streams_open();
  const std::vector<std::string_view> args(argv, argv + argc);
  const option_outcome options = parse_options(args, config_path);
  if (!options.proceed) {
    write_to_stderr(options.text);
    return options.exit_status;
  }
  read_config();

  write_api writer =
      open_collector_writer(config_cache.InfluxdbHost, config_cache.InfluxdbPort, config_cache.InfluxdbToken);

  std::vector<remote> remotes = set_up_devices(config_cache.Devices);
  poll_cycle(remotes, writer, config_cache.SampleRate);
}
