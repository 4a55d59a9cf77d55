// fieldpoll: polls Modbus TCP devices and writes their readings to InfluxDB.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/write_all.h"
#include "config/config.h"
#include "config/options.h"
#include "config/read_config.h"
#include "log/standard_streams.h"
#include "modbus/modbus_client.h"
#include "net/descriptor_limit.h"
#include "notify/systemd_notifier.h"
#include "poll/device_roster.h"
#include "poll/poll_cycle.h"
#include "store/collector_store.h"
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
  init_store_client();

  write_api writer =
      open_collector_writer(config_cache.InfluxdbHost, config_cache.InfluxdbPort, config_cache.InfluxdbToken,
                            config_cache.InfluxdbOrg, config_cache.InfluxdbBucket, config_cache.BufferPoints);

  // systemd's notifications, only when systemd asked for them.
  const std::unique_ptr<notify::systemd_notifier> notifier = notify::notifier_from_environment();
  poll::cycle_events& events = notifier ? *notifier : poll::no_cycle_events();
  // The clients' own diagnostic lines go to standard output, one write each.
  poll::device_roster devices(config_cache.Devices, modbus::write_line_to_stdout, events);
  poll::run_poll_cycle(devices, writer, config_cache.SampleRate, events);  // until a signal ends the process
}
