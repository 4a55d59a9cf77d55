// Device set-up at start-up: one open Modbus TCP client per reachable polled device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "modbus/modbus_client.h"

namespace fieldpoll::poll {

// The unit identifier the collector uses on every device.
inline constexpr std::uint8_t collector_unit_id = 85;

// One connected device.
struct remote {
  std::unique_ptr<modbus::modbus_client> client;
  std::vector<register_> registers;
  std::string name;
};

// Whether the collector polls the device at all: its protocol is exactly "tcp".
bool is_polled(const device& d);

// The client address of a device: "protocol://host:port", the host taken unchanged.
std::string device_url(const mod_bus& modbus);

// A client for the device's address with the collector's unit identifier, not yet open;
// its own lines go to `lines`.
std::unique_ptr<modbus::modbus_client> make_device_client(const device& d, const modbus::line_sink& lines);

// For each polled device, in order: its client (lines to standard output), opened. A device whose open fails is
// logged ("failed to connect: ...") and left out.
std::vector<remote> set_up_devices(const std::vector<device>& devices);

}  // namespace fieldpoll::poll
