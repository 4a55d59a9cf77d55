#include "device/device_setup.h"

#include "log/logger.h"

namespace fieldpoll {

std::string device_url(const mod_bus& modbus) {
  return modbus.Protocol + "://" + modbus.Host + ":" + std::to_string(modbus.Port);
}

std::vector<remote> set_up_devices(const std::vector<device>& devices) {
  std::vector<remote> remotes;
  for (const device& d : devices) {
    if (d.Modbus.Protocol != "tcp") continue;
    auto client = std::make_unique<modbus_client>(device_url(d.Modbus));
    client->set_unit_id(collector_unit_id);
    if (status failed = client->open()) {
      logger.printf("failed to connect: %v\n", *failed);
      continue;
    }
    remotes.push_back(remote{std::move(client), d.Registers, d.Name});
  }
  return remotes;
}

}  // namespace fieldpoll
