/*
 * Reads a range of holding registers in pieces that each fit one request, and lays the values out
 * as a text table. read_raw_registers joins the pieces in address order and stops at the first
 * failure, so its values are an unbroken run from the start of the range. raw_table counts on
 * that, as it numbers its rows and pairs neighbours by position alone.
 */
#include "probe/raw_registers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "modbus/modbus_frame.h"

namespace fieldpoll::probe {
namespace {

struct column {
  std::string_view Name;
  int Width;  // wide enough for the header and every value of the column
};

// The order must match the cells that raw_table fills by index. The widths fit the longest
// integers, such as 6 for -32768 and 11 for -2147483648.
constexpr std::array<column, 10> columns = {{{"register", 8},
                                             {"hex", 6},
                                             {"u16", 5},
                                             {"s16", 6},
                                             {"s32_hl", 11},
                                             {"s32_lh", 11},
                                             {"u32_hl", 10},
                                             {"u32_lh", 10},
                                             {"f32_hl", 15},
                                             {"f32_lh", 15}}};

void append_row(std::string& out, const std::array<std::string, columns.size()>& cells) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += "  ";
    // Pads on the left, to align right. The max keeps the unsigned difference from wrapping when a
    // cell is wider than its column; such a cell gets no padding.
    out.append(std::max<std::size_t>(static_cast<std::size_t>(columns[i].Width), cells[i].size()) - cells[i].size(), ' ');
    out += cells[i];
  }
  out += '\n';
}

std::string hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

std::string float_text(std::uint32_t bits) {
  const float value = std::bit_cast<float>(bits);
  if (std::isnan(value)) return "nan";  // whatever its sign and payload
  char text[32];
  // Without a precision to_chars writes the shortest text that reads back as the same float,
  // whatever the locale. It adds no terminator, so the string is built up to the end pointer.
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

}  // namespace

std::vector<register_span> split_into_reads(const raw_range& range) {
  std::vector<register_span> out;
  // Held in 32 bits because a range ending at register 65535 steps the address on to 65536 after
  // its last piece.
  std::uint32_t address = range.Address;
  for (std::uint32_t left = range.Count; left > 0;) {
    // With Modbus's limit of 125 registers a read, 0:300 becomes 125 from 0, 125 from 125 and 50
    // from 250.
    const std::uint32_t n = std::min<std::uint32_t>(left, modbus::max_read_quantity);
    out.push_back({static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(n)});
    address += n;
    left -= n;
  }
  return out;
}

raw_reading read_raw_registers(modbus::modbus_client& client, const std::string& label, const raw_range& range) {
  raw_reading out;
  if (const status opened = client.open(); !opened.ok()) {
    out.Errors.push_back("error: " + label + ": failed to connect: " + opened.failure().text());
    return out;
  }
  for (const register_span& span : split_into_reads(range)) {
    auto res = client.read_holding_registers(span.Address, span.Count);
    if (!res) {
      const unsigned last = span.Address + span.Count - 1u;
      out.Errors.push_back("error: " + label + " registers " + std::to_string(span.Address) + " to " +
                           std::to_string(last) + ": failed to read: " + res.failure().text());
      // Going on would leave a gap, and the values after it would be shown under wrong register
      // numbers.
      break;
    }
    out.Values.insert(out.Values.end(), res.value().begin(), res.value().end());
  }
  (void)client.close();  // everything wanted has been read
  return out;
}

std::string raw_table(std::uint16_t first, const std::vector<std::uint16_t>& values) {
  std::string out;
  std::array<std::string, columns.size()> cells;
  for (std::size_t i = 0; i < columns.size(); ++i) cells[i] = columns[i].Name;
  append_row(out, cells);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint16_t v = values[i];
    // Sets all ten cells anew, so the last row, which has no next register to pair with, shows
    // dashes and not the pairs of the row before.
    cells = {std::to_string(first + i), hex4(v), std::to_string(v), std::to_string(static_cast<std::int16_t>(v)),
             "-", "-", "-", "-", "-", "-"};
    if (i + 1 < values.size()) {
      // Each value is widened to unsigned before the shift, because a 16-bit one would be promoted
      // to signed int. For 0x3F80 followed by 0, hl is 0x3F800000, which is 1065353216 as an
      // integer and 1 as a float, while lh is 0x00003F80, or 16256.
      const std::uint32_t hl = (std::uint32_t{v} << 16) | values[i + 1];
      const std::uint32_t lh = (std::uint32_t{values[i + 1]} << 16) | v;
      cells[4] = std::to_string(static_cast<std::int32_t>(hl));
      cells[5] = std::to_string(static_cast<std::int32_t>(lh));
      cells[6] = std::to_string(hl);
      cells[7] = std::to_string(lh);
      cells[8] = float_text(hl);
      cells[9] = float_text(lh);
    }
    append_row(out, cells);
  }
  return out;
}

}  // namespace fieldpoll::probe
