/*
 * Decides what becomes of one request frame: silence, an exception or register values. The header
 * settles whether to answer at all, then the PDU is checked from the function code inward, and the
 * registers are read last.
 */
#include "sim/request_answer.h"

#include "modbus/modbus_frame.h"

namespace fieldpoll::sim {

std::optional<std::vector<std::uint8_t>> answer_frame(std::span<const std::uint8_t> frame,
                                                      live_registers& registers,
                                                      std::optional<std::uint8_t> unit_id,
                                                      double seconds) {
  const modbus::mbap_header header = modbus::decode_header(frame);
  if (header.ProtocolId != 0) return std::nullopt;
  if (unit_id && header.UnitId != *unit_id) return std::nullopt;

  const modbus::pdu_view pdu = modbus::split_pdu(frame);
  auto refuse = [&](modbus::exception_code code) {
    return modbus::encode_exception_response(header, pdu.FunctionCode,
                                             static_cast<std::uint8_t>(code));
  };
  if (pdu.FunctionCode != modbus::read_holding_registers) {
    return refuse(modbus::exception_code::illegal_function);
  }
  const auto request = modbus::decode_read_request(pdu.Data);
  if (!request) return refuse(modbus::exception_code::illegal_data_value);
  if (auto code = modbus::check_read_request(*request, 0x10000)) return refuse(*code);
  // Comes after the other checks because a counter advances with a read that covers it, so a
  // request refused above must not get here. No values means the range leaves the map.
  const auto values = registers.read(request->Address, request->Quantity, seconds);
  if (!values) return refuse(modbus::exception_code::illegal_data_address);
  return modbus::encode_read_response(header, *values);
}

}  // namespace fieldpoll::sim
