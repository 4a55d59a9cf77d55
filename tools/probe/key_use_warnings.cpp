/*
 * Compares what a configuration key suggests with what the settings in force really do, and words
 * a warning when they differ. One check sets a device's slave address against the unit its
 * requests go to. The other looks up a register's free-text type in a table of common format names
 * and compares the result with the way its quantity is read. Both return nothing when the key
 * agrees or when another rule already decides the matter.
 */
#include "probe/key_use_warnings.h"

#include <cctype>
#include <string_view>
#include <utility>

#include "base/quote.h"
#include "config/register_settings.h"

namespace fieldpoll::probe {
namespace {

// The names meter manuals and other collectors give number formats, with the `format`
// that reads each and its register count.
struct named_format {
  // Must be written in lower case in the table, because the lookup lowers the configured type
  // before comparing.
  std::string_view Name;
  std::string_view Format;
  int Registers;
};
constexpr named_format named_formats[] = {
    {"uint16", "uint16", 1}, {"u16", "uint16", 1},   {"word", "uint16", 1},     {"int16", "int16", 1},
    {"i16", "int16", 1},     {"s16", "int16", 1},    {"uint32", "uint32", 2},   {"u32", "uint32", 2},
    {"dword", "uint32", 2},  {"udint", "uint32", 2}, {"int32", "int32", 2},     {"i32", "int32", 2},
    {"s32", "int32", 2},     {"dint", "int32", 2},   {"float", "float32", 2},   {"float32", "float32", 2},
    {"f32", "float32", 2},   {"real", "float32", 2}, {"uint64", "uint64", 4},   {"u64", "uint64", 4},
    {"int64", "int64", 4},   {"i64", "int64", 4},    {"s64", "int64", 4},       {"double", "float64", 4},
    {"float64", "float64", 4}, {"f64", "float64", 4}, {"lreal", "float64", 4},
};

// Matches the whole text apart from letter case, so "UINT16" is found but "uint16 value" is not.
// The result points into the static table and stays valid; null means the type names no known
// format.
const named_format* format_named_by(std::string_view type) {
  std::string lower(type);
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 0x7F can be where char is signed.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const named_format& f : named_formats) {
    if (f.Name == lower) return &f;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> slave_address_warning(const device& d) {
  const mod_bus& m = d.Modbus;
  if (m.SlaveAddress == 0) return std::nullopt;  // absent, or written as 0: nothing asked for
  if (m.UnitId && (*m.UnitId < 0 || *m.UnitId > 255)) return std::nullopt;  // left out, said elsewhere
  const int unit = unit_id_of(m);
  // Agreement is harmless: the requests reach the unit that was asked for, even though the key
  // itself isn't used.
  if (m.SlaveAddress == unit) return std::nullopt;
  const std::string start = "warning: device " + quote(d.Name) + " has slave_address " +
                            std::to_string(m.SlaveAddress) + ", which fieldpoll does not use: every request goes to ";
  // With an explicit unit_id the message just names it, without advising a change.
  if (m.UnitId) return start + "its unit_id " + std::to_string(unit);
  std::string out = start + "unit " + std::to_string(unit);
  // The advice is given just for numbers that fit a unit identifier. A slave_address of 3 leads to
  // "unit_id": 3, while 300 gets the warning without it.
  if (m.SlaveAddress > 0 && m.SlaveAddress <= 255) {
    out += "; to address unit " + std::to_string(m.SlaveAddress) + ", write \"unit_id\": " +
           std::to_string(m.SlaveAddress) + " in its modbus settings";
  }
  return out;
}

std::optional<std::string> register_type_warning(const device& d, const register_& r) {
  // An explicit format settles how the register is read, and other quantities yield no value
  // without one, so the type can't mislead in either case.
  if (!r.Format.empty() || (r.Quantity != 1 && r.Quantity != 2)) return std::nullopt;
  const auto settings = settings_of(d, r);
  if (!settings || reads_bits(settings->Table)) return std::nullopt;
  const named_format* named = format_named_by(r.Type);
  if (named == nullptr) return std::nullopt;
  const std::string_view read_as = r.Quantity == 1 ? "uint16" : "int32";
  // Type "dint" with quantity 2 maps to int32, which is how it is read, so nothing is said. Type
  // "float" with quantity 2 maps to float32 and warns.
  if (named->Format == read_as) return std::nullopt;
  const std::string how = r.Quantity == 1 ? "an unsigned 16-bit integer" : "a signed 32-bit integer, high word first";
  std::string out = "warning: device " + quote(d.Name) + " register " + quote(r.Name) + " has type " + quote(r.Type) +
                    ", but quantity " + std::to_string(r.Quantity) + " is read as " + how + ": to read it as " +
                    std::string(named->Format) + ", write \"format\": \"" + std::string(named->Format) + "\"";
  // The register count is added when following the advice involves a different number of
  // registers: "uint32" on quantity 1 adds "(2 registers)".
  if (named->Registers != r.Quantity) {
    out += " (" + std::to_string(named->Registers) + (named->Registers == 1 ? " register)" : " registers)");
  }
  return out;
}

}  // namespace fieldpoll::probe
