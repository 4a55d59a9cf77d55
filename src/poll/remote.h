// One polled device (`remote`) and the makers of its Modbus TCP client.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/register_settings.h"
#include "modbus/modbus_client.h"
#include "poll/read_plan.h"
#include "poll/reconnect_decision.h"

namespace fieldpoll::poll {

// One polled device.
struct remote {
  std::unique_ptr<modbus::device_link> client;
  std::string name;
  tag_set tags;                      // of its points
  connection_read_state read_state;  // of the connection the client holds
  read_plan plan{};                  // its registers in range, and the requests of a pass
  // Per register of the plan: when its reading was last logged as not a finite number.
  std::vector<std::optional<std::chrono::steady_clock::time_point>> not_finite_logged{};
};

// Whether the collector polls the device at all: its protocol is exactly "tcp".
bool is_polled(const device& d);

// The client address of a device: "protocol://host:port", the host taken unchanged.
std::string device_url(const mod_bus& modbus);

// A client for `url` ("tcp://host:port") with unit identifier `unit_id`, not yet open;
// its own lines go to `lines`.
std::unique_ptr<modbus::modbus_client> make_collector_client(std::string_view url, const modbus::line_sink& lines,
                                                             std::uint8_t unit_id = default_unit_id);

// The same for the device's address and unit identifier.
std::unique_ptr<modbus::modbus_client> make_device_client(const device& d, const modbus::line_sink& lines);

// Makes a polled device's client, not yet open.
using client_maker = std::function<std::unique_ptr<modbus::device_link>(const device& d)>;

// For each polled device, in order: its client made by `make`, not yet opened.
std::vector<remote> polled_remotes(const std::vector<device>& devices, const client_maker& make);

}  // namespace fieldpoll::poll
