/*
 * Builds the collector's list of devices to poll, each with its client and read plan. The setting
 * findings are logged first and strike out single registers or a whole device; what is left is
 * planned and paired with a client from the given maker. The clients made here get their address
 * from the device's protocol, host and port.
 */
#include "poll/remote.h"

#include "log/logger.h"

namespace fieldpoll::poll {

bool is_polled(const device& d) { return d.Modbus.Protocol == "tcp"; }

std::string device_url(const mod_bus& modbus) {
  return modbus.Protocol + "://" + modbus.Host + ":" + std::to_string(modbus.Port);
}

std::unique_ptr<modbus::modbus_client> make_collector_client(std::string_view url, const modbus::line_sink& lines,
                                                             std::uint8_t unit_id) {
  auto client = std::make_unique<modbus::modbus_client>(url, modbus::modbus_timeouts{}, lines);
  client->set_unit_id(unit_id);
  return client;
}

std::unique_ptr<modbus::modbus_client> make_device_client(const device& d, const modbus::line_sink& lines) {
  return make_collector_client(device_url(d.Modbus), lines, unit_id_of(d.Modbus));
}

std::vector<remote> polled_remotes(const std::vector<device>& devices, const client_maker& make) {
  const std::vector<setting_finding> findings = setting_findings(devices);
  std::vector<remote> remotes;
  std::size_t next_finding = 0;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const device& d = devices[i];
    std::vector<bool> left_out(d.Registers.size(), false);
    bool device_left_out = false;
    // One cursor serves the whole device loop, so the findings must come in device order. Those of
    // a device that is not polled are still stepped over, or the cursor would stay on them.
    for (; next_finding < findings.size() && findings[next_finding].Device == i; ++next_finding) {
      const setting_finding& f = findings[next_finding];
      if (!is_polled(d)) continue;  // passed over anyway, without a word
      logger.print(f.Text);
      if (f.Register) {
        left_out[*f.Register] = true;
      } else {
        device_left_out = true;
      }
    }
    if (!is_polled(d) || device_left_out) continue;
    std::vector<register_> registers;
    for (std::size_t r = 0; r < d.Registers.size(); ++r) {
      if (!left_out[r]) registers.push_back(d.Registers[r]);
    }
    // The copy keeps the device-wide settings that plan_reads needs while its register list is
    // replaced. If no register is left, the device still gets a remote, with an empty plan.
    device usable = d;
    usable.Registers = std::move(registers);
    read_plan plan = plan_reads(usable);
    // Counted before the plan is moved from; it sizes the log times to the plan's registers.
    const std::size_t planned = plan.Registers.size();
    remotes.push_back(remote{make(d),
                             d.Name,
                             d.Tags,
                             {},
                             std::move(plan),
                             std::vector<std::optional<std::chrono::steady_clock::time_point>>(planned)});
  }
  return remotes;
}

}  // namespace fieldpoll::poll
