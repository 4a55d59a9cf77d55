// What the opt-in keys of a device and its registers mean, and which values are out of
// range: the one home of these rules for the collector and the probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/config.h"

namespace fieldpoll {

// The unit identifier of a device without `unit_id`.
inline constexpr std::uint8_t default_unit_id = 85;

enum class register_table { holding, input, coil, discrete_input };

enum class value_format { int16, uint16, int32, uint32, int64, uint64, float32, float64 };

// Where a value's bytes stand in its registers: ABCD keeps the registers in order and
// each register's high byte first; CDAB reverses the registers, BADC swaps the bytes of
// each register, DCBA does both. For 16-bit formats AB is ABCD and BA is BADC.
struct byte_order {
  bool ReverseRegisters = false;
  bool SwapBytes = false;
  bool operator==(const byte_order&) const = default;
};

// A register's settings as the collector reads it.
struct register_settings {
  register_table Table = register_table::holding;
  std::optional<value_format> Format;  // none: quantity 1 or 2 through a 32-bit float
  byte_order Order;                    // only with a format
  double Factor = 1.0;                 // with a format or a bit: `factor` as a double, 1 when absent
};

// Registers a format spans: 1, 2 or 4.
std::uint16_t register_count(value_format f);
bool reads_bits(register_table t);

// The unit identifier of a device whose settings are in range.
std::uint8_t unit_id_of(const mod_bus& m);

// The settings of register `r` of device `d`; none when a value is out of range.
std::optional<register_settings> settings_of(const device& d, const register_& r);

// A value out of its range: the device, or only its register, is left out of polling.
struct setting_finding {
  std::size_t Device = 0;
  std::optional<std::size_t> Register;  // none: the whole device
  std::string Text;                     // the start-up message, naming device (and register)
};

// Every such value, devices and registers in configuration order. A device left
// out is named once, without findings for its registers.
std::vector<setting_finding> setting_findings(const std::vector<device>& devices);

}  // namespace fieldpoll
