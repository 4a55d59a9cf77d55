/*
 * Builds and opens the polled devices' clients one after another on the caller's thread, so a slow
 * connect delays the devices behind it. Only clients that opened are returned.
 */
#include "poll/device_setup.h"

#include "log/logger.h"

namespace fieldpoll::poll {

// Case matters: "TCP" is not polled.
bool is_polled(const device& d) { return d.Modbus.Protocol == "tcp"; }

std::string device_url(const mod_bus& modbus) {
  return modbus.Protocol + "://" + modbus.Host + ":" + std::to_string(modbus.Port);
}

std::unique_ptr<modbus::modbus_client> make_device_client(const device& d, const modbus::line_sink& lines) {
  auto client = std::make_unique<modbus::modbus_client>(device_url(d.Modbus), modbus::modbus_timeouts{}, lines);
  client->set_unit_id(collector_unit_id);
  return client;
}

std::vector<remote> set_up_devices(const std::vector<device>& devices) {
  std::vector<remote> remotes;
  for (const device& d : devices) {
    if (!is_polled(d)) continue;
    auto client = make_device_client(d, modbus::write_line_to_stdout);
    if (const status opened = client->open(); !opened.ok()) {
      logger.printf("failed to connect: %v\n", opened.failure());
      // The unopened client is destroyed here, so places in the result can differ from places in
      // `devices`.
      continue;
    }
    remotes.push_back(remote{std::move(client), d.Registers, d.Name});
  }
  return remotes;
}

}  // namespace fieldpoll::poll
