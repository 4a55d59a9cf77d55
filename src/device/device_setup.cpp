/*
 * Turns configured devices into remotes that each own their client.
 */
#include "device/device_setup.h"

namespace fieldpoll {

std::string device_url(const mod_bus& modbus) {
  return modbus.Protocol + "://" + modbus.Host + ":" + std::to_string(modbus.Port);
}

std::vector<remote> polled_remotes(const std::vector<device>& devices) {
  std::vector<remote> remotes;
  for (const device& d : devices) {
    // The comparison is exact, so a device with "TCP" or an empty protocol is left out without a
    // log line.
    if (d.Modbus.Protocol != "tcp") continue;
    auto client = std::make_unique<modbus_client>(device_url(d.Modbus));
    client->set_unit_id(collector_unit_id);
    remotes.push_back(remote{std::move(client), d.Registers, d.Name, {}});
  }
  return remotes;
}

}  // namespace fieldpoll
