// fieldpoll: polls Modbus TCP devices and writes their readings to InfluxDB.
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/options.h"
#include "config/read_config.h"
#include "device/descriptor_limit.h"
#include "device/device_roster.h"
#include "log/logger.h"
#include "log/standard_streams.h"
#include "poll_cycle.h"
#include "store/write_api.h"

int main(int argc, char** argv) {
  using namespace fieldpoll;
  // The logger is a global, ready before main runs.
  keep_standard_streams_open();
  net::raise_descriptor_limit();
  const std::vector<std::string_view> args(argv, argv + argc);
  const option_outcome options = parse_options(args, config_path);
  if (!options.proceed) {
    write_to_stderr(options.text);
    return options.exit_status;
  }
  read_config();

  db_client store = make_db_client(
      "http://" + config_cache.InfluxdbHost + ":" + std::to_string(config_cache.InfluxdbPort),
      config_cache.InfluxdbToken);
  write_api writer = open_write_api(store, "vantor", "home");

  device_roster devices(config_cache.Devices);
  poll_cycle(devices, writer, config_cache.SampleRate);
  // A device that cannot be reopened: a restart from outside is the repair. Nothing is
  // closed or flushed on the way out.
  std::_Exit(1);
}
