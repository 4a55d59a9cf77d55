// A server's normal answers to the four Modbus read functions, for the simulator and the
// test devices: registers (holding 3, input 4) and bits (coils 1, discrete inputs 2).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "modbus/modbus_frame.h"

namespace fieldpoll::modbus {

inline constexpr std::uint16_t max_bit_read_quantity = 2000;

// The most registers or bits one read of `function_code` may ask for: 125 for functions
// 3 and 4, 2000 for 1 and 2, 0 for any function that is not one of these reads.
std::uint16_t read_quantity_limit(std::uint8_t function_code);

// A normal answer of function 3 or 4: byte count, then the values big-endian.
std::vector<std::uint8_t> encode_register_response(const mbap_header& request_header, std::uint8_t function_code,
                                                   std::span<const std::uint16_t> values);

// A normal answer of function 1 or 2: byte count, then the bits packed eight to a byte,
// the first bit in the lowest bit of the first byte, the last byte padded with zeros.
std::vector<std::uint8_t> encode_bit_response(const mbap_header& request_header, std::uint8_t function_code,
                                              std::span<const std::uint16_t> bits);

}  // namespace fieldpoll::modbus
