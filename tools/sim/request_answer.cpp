/*
 * Turns one request frame into one response frame in a single pass: header checks that can drop it
 * silently, then function, quantity and address checks that answer with an exception, then the
 * read itself. The order of checks decides which exception a request with several errors gets.
 * Nothing is kept here between calls; changing values live in the registers passed in.
 */
#include "sim/request_answer.h"

#include "modbus/modbus_frame.h"
#include "modbus/read_answers.h"

namespace fieldpoll::sim {

std::optional<std::vector<std::uint8_t>> answer_frame(std::span<const std::uint8_t> frame, live_registers& registers,
                                                      std::optional<std::uint8_t> unit_id, double seconds) {
  const modbus::mbap_header header = modbus::decode_header(frame);
  if (header.ProtocolId != 0) return std::nullopt;
  if (unit_id && header.UnitId != *unit_id) return std::nullopt;

  const modbus::pdu_view pdu = modbus::split_pdu(frame);
  auto refuse = [&](modbus::exception_code code) {
    return modbus::encode_exception_response(header, pdu.FunctionCode, static_cast<std::uint8_t>(code));
  };
  if (!modbus::is_read_function(pdu.FunctionCode)) return refuse(modbus::exception_code::illegal_function);
  const bool bits = modbus::reads_bits(pdu.FunctionCode);
  const std::uint16_t limit = bits ? modbus::max_read_bits : modbus::max_read_quantity;
  const auto request = modbus::decode_read_request(pdu.Data);
  // The empty result is tested first, since the later tests dereference it. A quantity of 126
  // fails for registers but passes for bits.
  if (!request || request->Quantity == 0 || request->Quantity > limit) {
    return refuse(modbus::exception_code::illegal_data_value);
  }
  // The end is exclusive: address 65535 with quantity 1 gives 65536 and passes, quantity 2 is
  // refused.
  if (std::uint32_t{request->Address} + request->Quantity > 0x10000) {
    return refuse(modbus::exception_code::illegal_data_address);
  }
  const sim::table table = pdu.FunctionCode == modbus::read_coils             ? table::coil
                           : pdu.FunctionCode == modbus::read_discrete_inputs ? table::discrete_input
                           : pdu.FunctionCode == modbus::read_input_registers ? table::input
                                                                              : table::holding;
  // Reading advances counters, so it comes after the checks above: a request refused there leaves
  // them unchanged.
  const auto values = registers.read(request->Address, request->Quantity, seconds, table);
  if (!values) return refuse(modbus::exception_code::illegal_data_address);
  if (bits) {
    return modbus::encode_bit_response(header, pdu.FunctionCode, *values);
  }
  return modbus::encode_register_response(header, pdu.FunctionCode, *values);
}

}  // namespace fieldpoll::sim
