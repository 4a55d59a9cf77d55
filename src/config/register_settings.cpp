/*
 * Turns the texts of a device and its registers into typed settings, or into a message saying why
 * one is left out. device_problem judges the device and register_outcome one register. Both
 * settings_of and setting_findings run them in that order, so a register without settings has a
 * finding of its own or one for its device. The order matters, because register_outcome relies on
 * the device's byte order having passed.
 */
#include "config/register_settings.h"

#include <string_view>
#include <utility>
#include <variant>

#include "base/quote.h"

namespace fieldpoll {
namespace {

constexpr std::string_view four_byte_orders = "ABCD, CDAB, BADC, DCBA";

std::optional<register_table> table_named(std::string_view text) {
  // Empty text chooses holding; names match exactly, so "Holding" gives nothing.
  if (text.empty() || text == "holding") return register_table::holding;
  if (text == "input") return register_table::input;
  if (text == "coil") return register_table::coil;
  if (text == "discrete_input") return register_table::discrete_input;
  return std::nullopt;
}

std::optional<value_format> format_named(std::string_view text) {
  constexpr std::pair<std::string_view, value_format> names[] = {
      {"int16", value_format::int16},     {"uint16", value_format::uint16},   {"int32", value_format::int32},
      {"uint32", value_format::uint32},   {"int64", value_format::int64},     {"uint64", value_format::uint64},
      {"float32", value_format::float32}, {"float64", value_format::float64},
  };
  for (const auto& [name, format] : names) {
    if (text == name) return format;
  }
  return std::nullopt;
}

// The braces fill ReverseRegisters, then SwapBytes; reordering those members would silently turn
// CDAB into BADC.
std::optional<byte_order> four_byte_order_named(std::string_view text) {
  if (text == "ABCD") return byte_order{false, false};
  if (text == "CDAB") return byte_order{true, false};
  if (text == "BADC") return byte_order{false, true};
  if (text == "DCBA") return byte_order{true, true};
  return std::nullopt;
}

std::optional<byte_order> two_byte_order_named(std::string_view text) {
  if (text == "AB") return byte_order{false, false};
  if (text == "BA") return byte_order{false, true};
  return std::nullopt;
}

std::string device_label(const device& d) { return "Device " + quote(d.Name); }

std::optional<std::string> device_problem(const device& d) {
  const std::string left_out = device_label(d) + " left out: ";
  // unit_id_of narrows to 8 bits without a check, so this range is what keeps 256 from becoming 0.
  if (d.Modbus.UnitId && (*d.Modbus.UnitId < 0 || *d.Modbus.UnitId > 255)) {
    return left_out + "unit_id " + std::to_string(*d.Modbus.UnitId) + " is not within 0 to 255";
  }
  // Only the four-letter orders pass here: a device-wide "AB" leaves out the whole device, even if
  // its registers are all 16-bit.
  if (!d.ByteOrder.empty() && !four_byte_order_named(d.ByteOrder)) {
    return left_out + "byte_order " + quote(d.ByteOrder) + " is not one of " + std::string(four_byte_orders);
  }
  return std::nullopt;
}

// The register's settings, or why it is left out. The device's own values are in range.
std::variant<register_settings, std::string> register_outcome(const device& d, const register_& r) {
  const std::string left_out = "Register " + quote(r.Name) + " of device " + quote(d.Name) + " left out: ";
  register_settings s;
  const auto table = table_named(r.Table);
  if (!table) return left_out + "table " + quote(r.Table) + " is not one of holding, input, coil, discrete_input";
  s.Table = *table;
  if (!r.Format.empty()) {
    s.Format = format_named(r.Format);
    if (!s.Format) {
      return left_out + "format " + quote(r.Format) +
             " is not one of int16, uint16, int32, uint32, int64, uint64, float32, float64";
    }
    // A bit table has no use for a format, so any valid one is refused. r.Table can't be empty
    // here, since empty text means holding.
    if (reads_bits(s.Table)) {
      return left_out + "format " + quote(r.Format) + " needs registers, and a " + r.Table + " is one bit";
    }
  }
  // Also false when there is no format, which is why the four-letter check below tests s.Format
  // again.
  const bool sixteen_bits = s.Format && register_count(*s.Format) == 1;
  if (!r.ByteOrder.empty()) {
    const auto two = two_byte_order_named(r.ByteOrder);
    const auto four = four_byte_order_named(r.ByteOrder);
    if (sixteen_bits && !two) {
      return left_out + "byte_order " + quote(r.ByteOrder) + " of a 16-bit format is not AB or BA";
    }
    if (s.Format && !sixteen_bits && !four) {
      return left_out + "byte_order " + quote(r.ByteOrder) + " is not one of " + std::string(four_byte_orders);
    }
    // Without a format the width is unknown, so either spelling passes and only an unknown name is
    // refused.
    if (!two && !four) {
      return left_out + "byte_order " + quote(r.ByteOrder) + " is not one of " + std::string(four_byte_orders) +
             ", AB, BA";
    }
    // The checks above leave exactly one of the two set.
    s.Order = two ? *two : *four;
  } else if (!d.ByteOrder.empty()) {
    // Dereferenced unchecked: device_problem must have accepted this text first. With DCBA and
    // int16, {true, true} becomes {false, true}, the same as a register's own BA.
    s.Order = *four_byte_order_named(d.ByteOrder);
    // A 16-bit value has one register: of the device's order only the byte swap applies.
    if (sixteen_bits) s.Order.ReverseRegisters = false;
  }
  // A holding or input register without a format keeps 1.0 whatever its factor says. Elsewhere
  // only an absent factor becomes 1.0; a present 0 stays 0.
  if (s.Format || reads_bits(s.Table)) s.Factor = r.FactorDouble.value_or(1.0);
  return s;
}

}  // namespace

std::uint16_t register_count(value_format f) {
  switch (f) {
    case value_format::int16:
    case value_format::uint16: return 1;
    case value_format::int32:
    case value_format::uint32:
    case value_format::float32: return 2;
    case value_format::int64:
    case value_format::uint64:
    case value_format::float64: return 4;
  }
  // Reached only by a value outside the named enumerators, as each of those returns above.
  return 1;
}

bool reads_bits(register_table t) { return t == register_table::coil || t == register_table::discrete_input; }

std::uint8_t unit_id_of(const mod_bus& m) { return m.UnitId ? static_cast<std::uint8_t>(*m.UnitId) : default_unit_id; }

std::optional<register_settings> settings_of(const device& d, const register_& r) {
  if (device_problem(d)) return std::nullopt;
  auto outcome = register_outcome(d, r);
  if (auto* s = std::get_if<register_settings>(&outcome)) return *s;
  return std::nullopt;
}

std::vector<setting_finding> setting_findings(const std::vector<device>& devices) {
  std::vector<setting_finding> out;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const device& d = devices[i];
    if (auto problem = device_problem(d)) {
      // The continue after this keeps registers of a refused device away from register_outcome,
      // which would dereference an empty byte order.
      out.push_back({i, std::nullopt, std::move(*problem)});
      continue;
    }
    for (std::size_t j = 0; j < d.Registers.size(); ++j) {
      auto outcome = register_outcome(d, d.Registers[j]);
      // Both indexes are positions in the input, skipped entries included, so a caller can look
      // the register up directly.
      if (auto* text = std::get_if<std::string>(&outcome)) out.push_back({i, j, std::move(*text)});
    }
  }
  return out;
}

}  // namespace fieldpoll
