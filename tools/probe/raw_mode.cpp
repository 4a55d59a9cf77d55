/*
 * Picks the device to read, either straight from a host and port or by name from the
 * configuration, and builds the client for it. From there both ways share one path: read the
 * range, print the values, write the errors, and turn their absence into the exit status.
 */
#include "probe/raw_mode.h"

#include <algorithm>
#include <memory>
#include <string>

#include "base/quote.h"
#include "base/write_all.h"
#include "config/config.h"
#include "config/read_config.h"
#include "poll/remote.h"
#include "probe/raw_registers.h"

namespace fieldpoll::probe {

int run_raw_mode(const probe_options& options, const std::function<void(std::string_view)>& print,
                 const modbus::line_sink& client_lines) {
  std::unique_ptr<modbus::modbus_client> client;
  std::string label;
  if (options.HostPort) {
    client = poll::make_collector_client("tcp://" + *options.HostPort, client_lines,
                                         options.UnitId.value_or(default_unit_id));
    label = "host " + quote(*options.HostPort);
  } else {
    config cfg;
    load_config(options.ConfigPath, cfg);
    const auto found = std::find_if(cfg.Devices.begin(), cfg.Devices.end(),
                                    [&](const device& d) { return d.Name == *options.DeviceName; });
    if (found == cfg.Devices.end()) {
      write_to_stderr("error: no device " + quote(*options.DeviceName) + " in " + options.ConfigPath + "\n");
      return 1;
    }
    // The protocol only decides whether fieldpoll polls the device; its registers can be
    // looked at before that is set right.
    device d = *found;
    d.Modbus.Protocol = "tcp";
    client = poll::make_device_client(d, client_lines);
    // Replaces the unit identifier from the configuration, so it has to come before the read
    // below.
    if (options.UnitId) client->set_unit_id(*options.UnitId);
    label = "device " + quote(found->Name);
  }

  const raw_reading reading = read_raw_registers(*client, label, *options.Raw, options.Table);
  // Values and errors can both be present: when a later request fails, the registers read before
  // it are still printed, and the status is 1.
  if (!reading.Values.empty()) {
    print(reads_bits(options.Table) ? raw_bit_table(options.Raw->Address, reading.Values)
                                    : raw_table(options.Raw->Address, reading.Values));
  }
  for (const std::string& e : reading.Errors) write_to_stderr(e + "\n");
  return reading.Errors.empty() ? 0 : 1;
}

}  // namespace fieldpoll::probe
