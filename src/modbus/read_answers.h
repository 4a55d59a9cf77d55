// A server's normal answers to the four Modbus read functions, for the simulator and the
// test devices: registers (holding 3, input 4) and bits (coils 1, discrete inputs 2).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "modbus/modbus_frame.h"

namespace fieldpoll::modbus {

// A normal answer of function 3 or 4: byte count, then the values big-endian.
std::vector<std::uint8_t> encode_register_response(const mbap_header& request_header, std::uint8_t function_code,
                                                   std::span<const std::uint16_t> values);
// The same for function 3: same transaction, protocol and unit identifiers as the request.
std::vector<std::uint8_t> encode_read_response(const mbap_header& request_header,
                                               std::span<const std::uint16_t> values);

// A normal answer of function 1 or 2: byte count, then the bits packed eight to a byte,
// the first bit in the lowest bit of the first byte, the last byte padded with zeros.
std::vector<std::uint8_t> encode_bit_response(const mbap_header& request_header, std::uint8_t function_code,
                                              std::span<const std::uint16_t> bits);

}  // namespace fieldpoll::modbus
