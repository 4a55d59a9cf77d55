// A range of registers or bits of one table read as they are, and shown in every reading
// a meter may mean by them, each column named by the configuration that reads it, to find
// the format, byte order and factor of a register.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/register_settings.h"
#include "modbus/modbus_client.h"
#include "probe/probe_options.h"

namespace fieldpoll::probe {

// One read request.
struct register_span {
  std::uint16_t Address = 0;
  std::uint16_t Count = 0;
  bool operator==(const register_span&) const = default;
};

// The range in requests of at most 125 registers (2000 bits of coils or discrete inputs:
// the most one request may ask for), in order.
std::vector<register_span> split_into_reads(const raw_range& range, register_table table = register_table::holding);

struct raw_reading {
  std::vector<std::uint16_t> Values;  // from the range's first register on, as far as the reads got
  std::vector<std::string> Errors;    // for standard error, one line each
};

// Opens `client` (fieldpoll's client with its unit identifier), reads the range of
// `table` in order and closes it; the first failed connect or read ends it. Errors read
// "error: LABEL: failed to connect: TEXT" and
// "error: LABEL registers FIRST to LAST: failed to read: TEXT" with the client's text
// ("input registers", "coils", "discrete inputs" for the other tables).
raw_reading read_raw_registers(modbus::modbus_client& client, const std::string& label, const raw_range& range,
                               register_table table = register_table::holding);

// The table for a terminal: a header line, then one line per register from `first` on,
// columns right-aligned and separated by blanks, each named by the "format" (and after a
// slash the "byte_order") that reads it:
//   register hex uint16 int16 int32 int32/CDAB uint32 uint32/CDAB float32 float32/CDAB
//   float32/BADC float32/DCBA uint64 uint64/CDAB float64 float64/CDAB
// The 32-bit columns read the register and the next one, the 64-bit columns it and the
// next three; "-" where the range ends before them. Floats are the shortest text that
// reads back as the same float, "inf" and "-inf", and "nan" for every NaN.
std::string raw_table(std::uint16_t first, const std::vector<std::uint16_t>& values);

// The same for coils and discrete inputs: "address value", one line per bit.
std::string raw_bit_table(std::uint16_t first, const std::vector<std::uint16_t>& bits);

}  // namespace fieldpoll::probe
