// Device set-up at start-up: one open Modbus TCP client per reachable "tcp" device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "device/modbus_client.h"

namespace fieldpoll {

// The unit identifier the collector uses on every device.
inline constexpr std::uint8_t collector_unit_id = 85;

// One connected device.
struct remote {
  std::unique_ptr<modbus_client> client;
  std::vector<register_> registers;
  std::string name;
};

// The client address of a device: "protocol://host:port", the host taken unchanged.
std::string device_url(const mod_bus& modbus);

// For each device whose protocol is exactly "tcp", in order: a client for
// "tcp://Host:Port" with unit 85, opened. A device whose open fails is logged
// ("failed to connect: ...") and left out.
std::vector<remote> set_up_devices(const std::vector<device>& devices);

}  // namespace fieldpoll
