#include "probe/device_probe.h"

#include <chrono>
#include <cstdint>

#include "config/options.h"
#include "device/device_setup.h"
#include "device/modbus_client.h"
#include "device/register_value.h"
#include "store/line_protocol.h"
#include "store/point.h"

namespace fieldpoll::probe {

device_report probe_device(const device& d) {
  device_report report;
  const std::string label = "error: device " + quote(d.Name);
  modbus_client client(device_url(d.Modbus));
  client.set_unit_id(collector_unit_id);
  if (const status failed = client.open()) {
    report.Errors.push_back(label + ": failed to connect: " + failed->text());
    return report;
  }

  bool answered_all = true;
  point p = make_point(d.Name, d.Registers.size());
  for (const register_& reg : d.Registers) {
    auto res = client.read_holding_registers(static_cast<std::uint16_t>(reg.Address),
                                             static_cast<std::uint16_t>(reg.Quantity));
    if (!res) {
      report.Errors.push_back(label + " register " + quote(reg.Name) + ": failed to read: " + res.failure().text());
      answered_all = false;
      continue;
    }
    // Quantities other than 1 or 2 were answered but give no field, as in fieldpoll;
    // the configuration warnings have named them.
    if (const auto raw = combine_registers(reg.Quantity, res.value())) {
      add_field(p, reg.Name, scale_reading(*raw, reg.Factor));
    }
  }
  set_point_time(p, std::chrono::system_clock::now());
  client.close();

  auto line = encode_line(p);
  if (line) {
    report.Line = std::move(line.value());
  } else {
    std::string measurement;
    append_measurement_escaped(measurement, d.Name);
    report.Line = "# " + measurement + ": " + line.failure().text() + "\n";
  }
  report.Complete = answered_all && line.ok();
  report.Point = std::move(p);
  return report;
}

}  // namespace fieldpoll::probe
