/*
 * Builds and takes apart Modbus TCP frames in memory, with no I/O and no state between calls. The
 * requesting side checks its arguments, encodes a request, then sizes the reply from its header,
 * splits it and decodes the data by function code. The answering side decodes a request, checks it
 * against its register count and encodes a frame or an exception. Payload decoders check the
 * data's size themselves, while decode_header() and split_pdu() rely on the caller for enough
 * bytes.
 */
#include "modbus/modbus_frame.h"

#include <algorithm>

namespace fieldpoll::modbus {

error protocol_error() { return error("protocol error", error_kind::protocol); }

// Needs at least 7 bytes; nothing here checks that, so the caller has to buffer a full header
// first.
mbap_header decode_header(std::span<const std::uint8_t> bytes) {
  return mbap_header{get_u16(&bytes[0]), get_u16(&bytes[2]), get_u16(&bytes[4]), bytes[6]};
}

std::optional<std::size_t> frame_size(const mbap_header& header) {
  if (header.Length < min_length_field || header.Length > max_length_field) return std::nullopt;
  // Length also counts the unit id, which is already the header's last byte, hence the minus one.
  // A Length of 6 gives 7 + 6 - 1 = 12 bytes, the size of a read request.
  return header_size + header.Length - 1;
}

// Needs at least one byte past the header. The data is a view into `frame`, so it is valid only as
// long as those bytes are.
pdu_view split_pdu(std::span<const std::uint8_t> frame) {
  return pdu_view{frame[header_size], frame.subspan(header_size + 1)};
}

std::vector<std::uint8_t> encode_frame(const mbap_header& header, std::uint8_t function_code,
                                       std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> frame(header_size + 1 + data.size());
  put_u16(&frame[0], header.TransactionId);
  put_u16(&frame[2], header.ProtocolId);
  // The two extra bytes are the unit id and the function code. The header's own Length is ignored,
  // so a request's header can be reused for its answer.
  put_u16(&frame[4], static_cast<std::uint16_t>(data.size() + 2));
  frame[6] = header.UnitId;
  frame[7] = function_code;
  std::copy(data.begin(), data.end(), frame.begin() + header_size + 1);
  return frame;
}

std::optional<std::string_view> check_read_arguments(std::uint16_t address,
                                                     std::uint16_t quantity) {
  if (quantity == 0) return "quantity of registers is 0";
  if (quantity > max_read_quantity) return "quantity of registers exceeds 125";
  // Zero is ruled out above, so the subtraction can't wrap. Address 0xffff with quantity 1 passes,
  // with quantity 2 it fails.
  if (std::uint32_t{address} + quantity - 1 > 0xffff) return "end register address is past 0xffff";
  return std::nullopt;
}

std::optional<std::string_view> check_read_arguments(std::uint8_t function_code, std::uint16_t address,
                                                     std::uint16_t quantity) {
  // Any code that doesn't read bits gets the register rules, even an unknown one, so callers test
  // is_read_function() first.
  if (!reads_bits(function_code)) return check_read_arguments(address, quantity);
  const bool coils = function_code == read_coils;
  if (quantity == 0) return coils ? "quantity of coils is 0" : "quantity of discrete inputs is 0";
  // 2000 bits pack into 250 bytes, as much as 125 registers take, so the reply's one-byte count
  // can hold it.
  if (quantity > max_read_bits) {
    return coils ? "quantity of coils exceeds 2000" : "quantity of discrete inputs exceeds 2000";
  }
  if (std::uint32_t{address} + quantity - 1 > 0xffff) {
    return coils ? "end coil address is past 0xffff" : "end discrete input address is past 0xffff";
  }
  return std::nullopt;
}

bool is_read_function(std::uint8_t function_code) {
  return function_code >= read_coils && function_code <= read_input_registers;
}

bool reads_bits(std::uint8_t function_code) {
  return function_code == read_coils || function_code == read_discrete_inputs;
}

std::array<std::uint8_t, request_size> encode_read_request(std::uint16_t transaction_id, std::uint8_t unit_id,
                                                           std::uint16_t address, std::uint16_t quantity) {
  return encode_read_request(transaction_id, unit_id, read_holding_registers, address, quantity);
}

std::array<std::uint8_t, request_size> encode_read_request(std::uint16_t transaction_id, std::uint8_t unit_id,
                                                           std::uint8_t function_code, std::uint16_t address,
                                                           std::uint16_t quantity) {
  std::array<std::uint8_t, request_size> frame{};
  put_u16(&frame[0], transaction_id);
  put_u16(&frame[2], 0);
  // Unit id, function code, two address bytes and two quantity bytes.
  put_u16(&frame[4], 6);
  frame[6] = unit_id;
  frame[7] = function_code;
  put_u16(&frame[8], address);
  put_u16(&frame[10], quantity);
  return frame;
}

bool unit_accepted(std::uint8_t function_code, std::uint8_t unit, std::uint8_t expected_unit) {
  if (unit == expected_unit) return true;
  // Only an exception may come from any_unit instead of the unit asked; ordinary data must match
  // it exactly.
  return (function_code & exception_flag) != 0 && unit == any_unit;
}

result<std::vector<std::uint16_t>> decode_read_response(std::span<const std::uint8_t> data,
                                                        std::uint16_t quantity) {
  const std::size_t value_bytes = 2 * std::size_t{quantity};
  // The size is compared first, so empty data never reaches data[0]. Two registers need 5 bytes,
  // the first of them 4.
  if (data.size() != value_bytes + 1 || data[0] != value_bytes) return protocol_error();
  std::vector<std::uint16_t> values(quantity);
  for (std::size_t i = 0; i < quantity; ++i) values[i] = get_u16(&data[1 + 2 * i]);
  return values;
}

result<std::vector<std::uint16_t>> decode_bit_response(std::span<const std::uint8_t> data, std::uint16_t quantity) {
  // Rounds up to whole bytes: 10 bits take (10 + 7) / 8 = 2.
  const std::size_t bit_bytes = (std::size_t{quantity} + 7) / 8;
  if (data.size() != bit_bytes + 1 || data[0] != bit_bytes) return protocol_error();
  std::vector<std::uint16_t> bits(quantity);
  // Bits run from the lowest of each byte: i = 9 reads bit 1 of data[2]. Unused high bits of the
  // last byte are ignored.
  for (std::size_t i = 0; i < quantity; ++i) bits[i] = static_cast<std::uint16_t>((static_cast<unsigned>(data[1 + i / 8]) >> (i % 8)) & 1u);
  return bits;
}

result<std::vector<std::uint16_t>> decode_read_response(std::uint8_t function_code, std::span<const std::uint8_t> data,
                                                        std::uint16_t quantity) {
  if (reads_bits(function_code)) return decode_bit_response(data, quantity);
  return decode_read_response(data, quantity);
}

error decode_exception_response(std::span<const std::uint8_t> data) {
  if (data.size() != 1) return protocol_error();
  return error(exception_text(data[0]), error_kind::exception, data[0]);
}

std::string exception_text(std::uint8_t code) {
  // A code outside the enumeration matches no case and falls through to the text that keeps its
  // number.
  switch (static_cast<exception_code>(code)) {
    case exception_code::illegal_function: return "illegal function";
    case exception_code::illegal_data_address: return "illegal data address";
    case exception_code::illegal_data_value: return "illegal data value";
    case exception_code::server_device_failure: return "server device failure";
    case exception_code::acknowledge: return "request acknowledged";
    case exception_code::server_device_busy: return "server device busy";
    case exception_code::memory_parity_error: return "memory parity error";
    case exception_code::gateway_path_unavailable: return "gateway path unavailable";
    case exception_code::gateway_target_failed: return "gateway target device failed to respond";
  }
  return "unknown exception code (" + std::to_string(code) + ")";
}

std::optional<read_request> decode_read_request(std::span<const std::uint8_t> data) {
  if (data.size() != 4) return std::nullopt;
  return read_request{get_u16(&data[0]), get_u16(&data[2])};
}

std::optional<exception_code> check_read_request(const read_request& request,
                                                 std::uint32_t register_count) {
  // Quantity is judged before the address, so a request wrong in both gets illegal_data_value.
  if (request.Quantity == 0 || request.Quantity > max_read_quantity) {
    return exception_code::illegal_data_value;
  }
  const std::uint32_t end = std::uint32_t{request.Address} + request.Quantity;
  // `end` is one past the last register, so 0x10000 itself is allowed: address 0xffff with
  // quantity 1 passes when all 65536 registers exist.
  if (end > 0x10000 || end > register_count) {
    return exception_code::illegal_data_address;
  }
  return std::nullopt;
}

std::vector<std::uint8_t> encode_exception_response(const mbap_header& request_header,
                                                    std::uint8_t function_code,
                                                    std::uint8_t code) {
  const std::uint8_t data[1] = {code};
  // Keeps the request's transaction and unit ids, so the requester can match the answer.
  return encode_frame(request_header, static_cast<std::uint8_t>(function_code | exception_flag),
                      data);
}

}  // namespace fieldpoll::modbus
