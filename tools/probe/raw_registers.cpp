/*
 * Reads a range of registers or bits through a client and lays the result out as text. The range
 * is first cut into requests small enough for the protocol, and their answers are appended to one
 * list without gaps, so value i belongs to the first address plus i. The table functions rely on
 * that: they get only the first address and the list. Multi-register readings go through the
 * collector's own bit ordering, so the columns agree with what it would decode.
 */
#include "probe/raw_registers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>
#include <string_view>

#include "modbus/modbus_frame.h"
#include "poll/formatted_value.h"

namespace fieldpoll::probe {
namespace {

struct column {
  std::string_view Name;
  int Width;  // wide enough for the header and most values of the column
};

// raw_table fills its cells by position in this array, so a column added, removed or moved here
// needs the same change to the indices there.
constexpr std::array<column, 16> columns = {{{"register", 8},
                                             {"hex", 6},
                                             {"uint16", 6},
                                             {"int16", 6},
                                             {"int32", 11},
                                             {"int32/CDAB", 11},
                                             {"uint32", 10},
                                             {"uint32/CDAB", 11},
                                             {"float32", 15},
                                             {"float32/CDAB", 15},
                                             {"float32/BADC", 15},
                                             {"float32/DCBA", 15},
                                             {"uint64", 20},
                                             {"uint64/CDAB", 20},
                                             {"float64", 24},
                                             {"float64/CDAB", 24}}};

// Pads each cell on the left to its column's width. Taking the larger of width and text length
// keeps the unsigned subtraction from wrapping; a cell that is too long gets no padding and pushes
// the rest of its row to the right.
template <std::size_t N>
void append_row(std::string& out, const std::array<column, N>& cols, const std::array<std::string, N>& cells) {
  for (std::size_t i = 0; i < N; ++i) {
    if (i > 0) out += "  ";
    out.append(std::max<std::size_t>(static_cast<std::size_t>(cols[i].Width), cells[i].size()) - cells[i].size(), ' ');
    out += cells[i];
  }
  out += '\n';
}

std::string hex4(std::uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", v);
  return text;
}

template <class Float>
std::string float_text(Float value) {
  if (std::isnan(value)) return "nan";  // whatever its sign and payload
  char text[64];
  const auto end = std::to_chars(text, text + sizeof text, value).ptr;
  return std::string(text, end);
}

// The registers' bits high word first, after undoing the byte order, as the collector does.
std::uint64_t joined(std::span<const std::uint16_t> words, bool reverse, bool swap) {
  return poll::ordered_bits(byte_order{reverse, swap}, words);
}

// Two registers fill the low 32 bits of the joined value, so the cast drops nothing, and bit_cast
// needs an integer of the float's own size.
std::string f32(std::span<const std::uint16_t> w, bool reverse, bool swap) {
  return float_text(std::bit_cast<float>(static_cast<std::uint32_t>(joined(w, reverse, swap))));
}
std::string f64(std::span<const std::uint16_t> w, bool reverse) {
  return float_text(std::bit_cast<double>(joined(w, reverse, false)));
}

}  // namespace

// For example, 300 holding registers from 10 on become 125 from 10, 125 from 135 and 50 from 260.
std::vector<register_span> split_into_reads(const raw_range& range, register_table table) {
  const std::uint32_t most = reads_bits(table) ? modbus::max_read_bits : modbus::max_read_quantity;
  std::vector<register_span> out;
  // Kept in 32 bits because it moves on to 65536 after a span that ends at register 65535.
  std::uint32_t address = range.Address;
  for (std::uint32_t left = range.Count; left > 0;) {
    const std::uint32_t n = std::min<std::uint32_t>(left, most);
    out.push_back({static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(n)});
    address += n;
    left -= n;
  }
  return out;
}

raw_reading read_raw_registers(modbus::modbus_client& client, const std::string& label, const raw_range& range,
                               register_table table) {
  // This array and the names below are indexed by the numeric value of the table, so both must
  // stay in the order of register_table's enumerators.
  static constexpr std::uint8_t functions[] = {modbus::read_holding_registers, modbus::read_input_registers,
                                               modbus::read_coils, modbus::read_discrete_inputs};
  static constexpr std::string_view names[] = {"registers", "input registers", "coils", "discrete inputs"};
  const auto t = static_cast<std::size_t>(table);
  raw_reading out;
  if (const status opened = client.open(); !opened.ok()) {
    out.Errors.push_back("error: " + label + ": failed to connect: " + opened.failure().text());
    return out;
  }
  for (const register_span& span : split_into_reads(range, table)) {
    auto res = client.read(functions[t], span.Address, span.Count);
    if (!res) {
      const unsigned last = span.Address + span.Count - 1u;
      out.Errors.push_back("error: " + label + " " + std::string(names[t]) + " " + std::to_string(span.Address) +
                           " to " + std::to_string(last) + ": failed to read: " + res.failure().text());
      // Leaves the loop instead of returning so that the client is still closed. Going on to later
      // spans would leave a hole in Values and shift the addresses of what follows.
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
  append_row(out, columns, cells);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint16_t v = values[i];
    // The cells are reused from row to row; without this reset the last rows would repeat the
    // wider readings of the row before.
    cells.fill("-");
    cells[0] = std::to_string(first + i);
    cells[1] = hex4(v);
    cells[2] = std::to_string(v);
    cells[3] = std::to_string(static_cast<std::int16_t>(v));
    if (i + 1 < values.size()) {
      const std::span<const std::uint16_t> two(&values[i], 2);
      // The second argument of joined puts the low word first. Registers 0x0001 and 0x0002 give
      // 65538 as ABCD and 131073 as CDAB.
      const auto abcd = static_cast<std::uint32_t>(joined(two, false, false));
      const auto cdab = static_cast<std::uint32_t>(joined(two, true, false));
      cells[4] = std::to_string(static_cast<std::int32_t>(abcd));
      cells[5] = std::to_string(static_cast<std::int32_t>(cdab));
      cells[6] = std::to_string(abcd);
      cells[7] = std::to_string(cdab);
      cells[8] = f32(two, false, false);
      cells[9] = f32(two, true, false);
      // The third argument swaps the two bytes within each register: alone it gives BADC, together
      // with the word reversal DCBA.
      cells[10] = f32(two, false, true);
      cells[11] = f32(two, true, true);
    }
    // Needs three more registers after this one: of five values, only the first two rows get
    // 64-bit readings.
    if (i + 3 < values.size()) {
      const std::span<const std::uint16_t> four(&values[i], 4);
      cells[12] = std::to_string(joined(four, false, false));
      cells[13] = std::to_string(joined(four, true, false));
      cells[14] = f64(four, false);
      cells[15] = f64(four, true);
    }
    append_row(out, columns, cells);
  }
  return out;
}

std::string raw_bit_table(std::uint16_t first, const std::vector<std::uint16_t>& bits) {
  static constexpr std::array<column, 2> bit_columns = {{{"address", 7}, {"value", 5}}};
  std::string out;
  append_row(out, bit_columns, {std::string("address"), std::string("value")});
  for (std::size_t i = 0; i < bits.size(); ++i) {
    append_row(out, bit_columns, {std::to_string(first + i), std::to_string(bits[i])});
  }
  return out;
}

}  // namespace fieldpoll::probe
