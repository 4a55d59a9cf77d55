// The devices the collector polls: one Modbus TCP client per "tcp" device.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/config.h"
#include "device/modbus_client.h"
#include "device/reconnect_decision.h"

namespace fieldpoll {

// The unit identifier the collector uses on every device.
inline constexpr std::uint8_t collector_unit_id = 85;

// One polled device.
struct remote {
  std::unique_ptr<modbus_client> client;
  std::vector<register_> registers;
  std::string name;
  connection_read_state read_state;  // of the connection the client holds
};

// The client address of a device: "protocol://host:port", the host taken unchanged.
std::string device_url(const mod_bus& modbus);

// For each device whose protocol is exactly "tcp", in order: a client for
// "tcp://Host:Port" with unit 85, not yet opened.
std::vector<remote> polled_remotes(const std::vector<device>& devices);

}  // namespace fieldpoll
