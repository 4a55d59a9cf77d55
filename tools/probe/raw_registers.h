// A range of holding registers read as they are, and shown in every reading a meter may
// mean by them, to find the quantity and factor of a register.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modbus/modbus_client.h"
#include "probe/probe_options.h"

namespace fieldpoll::probe {

// One Read Holding Registers request.
struct register_span {
  std::uint16_t Address = 0;
  std::uint16_t Count = 0;
  bool operator==(const register_span&) const = default;
};

// The range in requests of at most 125 registers (the most one request may ask for), in order.
std::vector<register_span> split_into_reads(const raw_range& range);

struct raw_reading {
  std::vector<std::uint16_t> Values;  // from the range's first register on, as far as the reads got
  std::vector<std::string> Errors;    // for standard error, one line each
};

// Opens `client` (fieldpoll's client with its unit identifier), reads the range in order
// and closes it; the first failed connect or read ends it. Errors read
// "error: LABEL: failed to connect: TEXT" and
// "error: LABEL registers FIRST to LAST: failed to read: TEXT" with the client's text.
raw_reading read_raw_registers(modbus::modbus_client& client, const std::string& label, const raw_range& range);

// The table for a terminal: a header line, then one line per register from `first` on,
// columns right-aligned and separated by blanks:
//   register hex u16 s16 s32_hl s32_lh u32_hl u32_lh f32_hl f32_lh
// The 32-bit columns read the register and the next one, high word first (_hl) or low
// word first (_lh); "-" for the last register, which has no next one. Floats are the
// shortest text that reads back as the same 32-bit float, "inf" and "-inf", and "nan" for
// every NaN.
std::string raw_table(std::uint16_t first, const std::vector<std::uint16_t>& values);

}  // namespace fieldpoll::probe
