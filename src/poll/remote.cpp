#include "poll/remote.h"

namespace fieldpoll::poll {

bool is_polled(const device& d) { return d.Modbus.Protocol == "tcp"; }

std::string device_url(const mod_bus& modbus) {
  return modbus.Protocol + "://" + modbus.Host + ":" + std::to_string(modbus.Port);
}

std::unique_ptr<modbus::modbus_client> make_collector_client(std::string_view url, const modbus::line_sink& lines) {
  auto client = std::make_unique<modbus::modbus_client>(url, modbus::modbus_timeouts{}, lines);
  client->set_unit_id(collector_unit_id);
  return client;
}

std::unique_ptr<modbus::modbus_client> make_device_client(const device& d, const modbus::line_sink& lines) {
  return make_collector_client(device_url(d.Modbus), lines);
}

std::vector<remote> polled_remotes(const std::vector<device>& devices, const modbus::line_sink& lines) {
  std::vector<remote> remotes;
  for (const device& d : devices) {
    if (!is_polled(d)) continue;
    remotes.push_back(remote{make_device_client(d, lines), d.Registers, d.Name, {}});
  }
  return remotes;
}

}  // namespace fieldpoll::poll
