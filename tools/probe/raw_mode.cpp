#include "probe/raw_mode.h"

#include <algorithm>
#include <string>

#include "config/config.h"
#include "config/options.h"
#include "config/read_config.h"
#include "device/device_setup.h"
#include "probe/raw_registers.h"

namespace fieldpoll::probe {

int run_raw_mode(const probe_options& options, const std::function<void(std::string_view)>& print) {
  std::string url;
  std::string label;
  if (options.HostPort) {
    url = "tcp://" + *options.HostPort;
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
    mod_bus modbus = found->Modbus;
    modbus.Protocol = "tcp";
    url = device_url(modbus);
    label = "device " + quote(found->Name);
  }

  const raw_reading reading = read_raw_registers(url, label, *options.Raw);
  if (!reading.Values.empty()) print(raw_table(options.Raw->Address, reading.Values));
  for (const std::string& e : reading.Errors) write_to_stderr(e + "\n");
  return reading.Errors.empty() ? 0 : 1;
}

}  // namespace fieldpoll::probe
