#include "poll/read_device.h"

#include <chrono>
#include <cstdint>

#include "poll/register_value.h"

namespace fieldpoll::poll {

device_reading read_device(modbus::device_link& client, const std::string& name,
                           const std::vector<register_>& registers, const miss_handler& on_miss,
                           const reading_handler& on_reading) {
  device_reading out{make_point(name, registers.size())};
  for (const register_& reg : registers) {
    auto res = client.read_holding_registers(static_cast<std::uint16_t>(reg.Address),
                                             static_cast<std::uint16_t>(reg.Quantity));
    if (!res) {
      if (on_miss({reg, &res.failure()}) == poll_step::stop) return {std::move(out.Point), poll_step::stop};
      continue;
    }
    const auto raw = combine_registers(reg.Quantity, res.value());
    if (!raw) {
      if (on_miss({reg, nullptr}) == poll_step::stop) return {std::move(out.Point), poll_step::stop};
      continue;
    }
    if (on_reading) on_reading(reg, *raw);
    add_field(out.Point, reg.Name, scale_reading(*raw, reg.Factor));
  }
  set_point_time(out.Point, std::chrono::system_clock::now());
  return out;
}

}  // namespace fieldpoll::poll
