/*
 * Builds the data part of a normal read answer, a count byte followed by registers or packed bits,
 * and passes it to encode_frame, which puts the request's header fields and the function code in
 * front.
 */
#include "modbus/read_answers.h"

namespace fieldpoll::modbus {

std::vector<std::uint8_t> encode_register_response(const mbap_header& request_header, std::uint8_t function_code,
                                                   std::span<const std::uint16_t> values) {
  std::vector<std::uint8_t> data(1 + 2 * values.size());
  // The count is in bytes, not registers, and fits its byte up to 127 values: 125 registers give
  // 250.
  data[0] = static_cast<std::uint8_t>(2 * values.size());
  for (std::size_t i = 0; i < values.size(); ++i) put_u16(&data[1 + 2 * i], values[i]);
  return encode_frame(request_header, function_code, data);
}

std::vector<std::uint8_t> encode_read_response(const mbap_header& request_header,
                                               std::span<const std::uint16_t> values) {
  return encode_register_response(request_header, read_holding_registers, values);
}

std::vector<std::uint8_t> encode_bit_response(const mbap_header& request_header, std::uint8_t function_code,
                                              std::span<const std::uint16_t> bits) {
  // Rounds up to whole bytes: 10 bits need 17 / 8 = 2, plus the count byte. The zero fill matters
  // because the loop only sets bits.
  std::vector<std::uint8_t> data(1 + (bits.size() + 7) / 8, 0);
  data[0] = static_cast<std::uint8_t>(data.size() - 1);
  for (std::size_t i = 0; i < bits.size(); ++i) {
    // Bit 9 lands in data[2] under mask 0x02.
    if (bits[i] != 0) data[1 + i / 8] = static_cast<std::uint8_t>(data[1 + i / 8] | (1u << (i % 8)));
  }
  return encode_frame(request_header, function_code, data);
}

}  // namespace fieldpoll::modbus
