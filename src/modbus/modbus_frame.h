// Modbus TCP frames (MBAP header + PDU) for the read functions (holding and input
// registers, coils, discrete inputs): both halves of the wire format, without any I/O. The client uses the request
// encoder and the response checks; a device simulator uses the request decoder and the response encoders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fieldpoll::modbus {

inline constexpr std::size_t header_size = 7;         // MBAP header, unit identifier included
inline constexpr std::size_t request_size = 12;       // a read request, any function
inline constexpr std::size_t max_frame_size = 260;    // header + function code + 252 data bytes
inline constexpr std::uint16_t min_length_field = 2;  // unit identifier + function code
inline constexpr std::uint16_t max_length_field = 254;
inline constexpr std::uint16_t max_read_quantity = 125;

inline constexpr std::uint16_t max_read_bits = 2000;  // coils and discrete inputs

inline constexpr std::uint8_t read_coils = 0x01;
inline constexpr std::uint8_t read_discrete_inputs = 0x02;
inline constexpr std::uint8_t read_holding_registers = 0x03;
inline constexpr std::uint8_t read_input_registers = 0x04;
inline constexpr std::uint8_t exception_flag = 0x80;
inline constexpr std::uint8_t any_unit = 255;  // units that answer exceptions for a gateway

// Exception codes a server may answer with.
enum class exception_code : std::uint8_t {
  illegal_function = 1,
  illegal_data_address = 2,
  illegal_data_value = 3,
  server_device_failure = 4,
  acknowledge = 5,
  server_device_busy = 6,
  memory_parity_error = 8,
  gateway_path_unavailable = 10,
  gateway_target_failed = 11,
};

struct mbap_header {
  std::uint16_t TransactionId = 0;
  std::uint16_t ProtocolId = 0;
  std::uint16_t Length = 0;  // bytes after the length field: unit identifier, function code, data
  std::uint8_t UnitId = 0;
  bool operator==(const mbap_header&) const = default;
};

// Big-endian 16-bit helpers.
inline std::uint16_t get_u16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
inline void put_u16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v & 0xff);
}

// Decodes the first header_size bytes of `bytes` (which must hold at least that many).
mbap_header decode_header(std::span<const std::uint8_t> bytes);

// The whole size of the frame that starts with `header` (header_size + Length - 1), or
// nullopt when its length field is outside min_length_field..max_length_field.
std::optional<std::size_t> frame_size(const mbap_header& header);

// The PDU of a complete frame (exactly frame_size bytes, at least header_size + 1).
struct pdu_view {
  std::uint8_t FunctionCode = 0;
  std::span<const std::uint8_t> Data;  // the bytes after the function code
};
pdu_view split_pdu(std::span<const std::uint8_t> frame);

// Any frame, as written: header fields, function code and data. The length field is
// computed from the data (no check: servers scripted to misbehave use this too).
std::vector<std::uint8_t> encode_frame(const mbap_header& header, std::uint8_t function_code,
                                       std::span<const std::uint8_t> data);

// ---- client side -------------------------------------------------------------------

// "protocol error": an answer that breaks the protocol.
error protocol_error();

// The message of the first failed argument check of a read, or nullopt when the
// arguments may be sent: quantity 1..125 and the last register at most 0xffff.
std::optional<std::string_view> check_read_arguments(std::uint16_t address,
                                                     std::uint16_t quantity);
// The same for any read function: registers (0x03, 0x04) as above; coils (0x01) and
// discrete inputs (0x02) 1..2000, in messages that name them.
std::optional<std::string_view> check_read_arguments(std::uint8_t function_code, std::uint16_t address,
                                                     std::uint16_t quantity);

// Whether `function_code` is one of the four read functions.
bool is_read_function(std::uint8_t function_code);
// Whether it reads bits (coils, discrete inputs) rather than 16-bit registers.
bool reads_bits(std::uint8_t function_code);

// The 12-byte Read Holding Registers request.
std::array<std::uint8_t, request_size> encode_read_request(std::uint16_t transaction_id,
                                                           std::uint8_t unit_id,
                                                           std::uint16_t address,
                                                           std::uint16_t quantity);
// The same request for any read function.
std::array<std::uint8_t, request_size> encode_read_request(std::uint16_t transaction_id, std::uint8_t unit_id,
                                                           std::uint8_t function_code, std::uint16_t address,
                                                           std::uint16_t quantity);

// Whether a response from `unit` with `function_code` may answer a request to
// `expected_unit`: normal responses from that unit only, exceptions also from any_unit.
bool unit_accepted(std::uint8_t function_code, std::uint8_t unit, std::uint8_t expected_unit);

// The register values of a function 0x03 response's data (byte count + values), or
// "protocol error" when the byte count or the data length does not fit `quantity`.
result<std::vector<std::uint16_t>> decode_read_response(std::span<const std::uint8_t> data,
                                                        std::uint16_t quantity);

// The bits of a function 0x01 or 0x02 response's data (byte count + bits, the first bit
// in the lowest bit of the first byte), each as 0 or 1; "protocol error" when the byte
// count or the data length does not fit `quantity`.
result<std::vector<std::uint16_t>> decode_bit_response(std::span<const std::uint8_t> data, std::uint16_t quantity);

// The values of a normal response to a read with `function_code`: registers or bits.
result<std::vector<std::uint16_t>> decode_read_response(std::uint8_t function_code, std::span<const std::uint8_t> data,
                                                        std::uint16_t quantity);

// The error of a function 0x83 response's data: the exception code's text, or
// "protocol error" unless the data is exactly one byte.
error decode_exception_response(std::span<const std::uint8_t> data);

// The text of an exception code, "unknown exception code (N)" for unlisted codes.
std::string exception_text(std::uint8_t code);

// ---- server side -------------------------------------------------------------------

// The fields of a function 0x03 request's data; nullopt unless it is exactly 4 bytes.
struct read_request {
  std::uint16_t Address = 0;
  std::uint16_t Quantity = 0;
  bool operator==(const read_request&) const = default;
};
std::optional<read_request> decode_read_request(std::span<const std::uint8_t> data);

// The exception a well-behaved server answers a decoded read request with, if any:
// illegal_data_value for a quantity outside 1..125, illegal_data_address when the
// range passes 0xffff or `register_count` (registers 0..register_count-1 exist).
std::optional<exception_code> check_read_request(const read_request& request,
                                                 std::uint32_t register_count);

// An exception response to a request with `request_header` and `function_code`:
// function code with exception_flag set, one data byte `code`.
std::vector<std::uint8_t> encode_exception_response(const mbap_header& request_header,
                                                    std::uint8_t function_code,
                                                    std::uint8_t code);

}  // namespace fieldpoll::modbus
