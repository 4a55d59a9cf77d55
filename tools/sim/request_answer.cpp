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
  // Function codes 1 to 4 read the tables in the order of sim::table's coil, discrete
  // input, holding and input.
  static constexpr sim::table table_of_function[] = {table::coil, table::discrete_input, table::holding, table::input};
  const std::uint16_t limit = modbus::read_quantity_limit(pdu.FunctionCode);
  if (limit == 0) return refuse(modbus::exception_code::illegal_function);
  const auto request = modbus::decode_read_request(pdu.Data);
  if (!request || request->Quantity == 0 || request->Quantity > limit) {
    return refuse(modbus::exception_code::illegal_data_value);
  }
  if (std::uint32_t{request->Address} + request->Quantity > 0x10000) {
    return refuse(modbus::exception_code::illegal_data_address);
  }
  const sim::table table = table_of_function[pdu.FunctionCode - 1];
  const auto values = registers.read(request->Address, request->Quantity, seconds, table);
  if (!values) return refuse(modbus::exception_code::illegal_data_address);
  if (table == table::coil || table == table::discrete_input) {
    return modbus::encode_bit_response(header, pdu.FunctionCode, *values);
  }
  return modbus::encode_register_response(header, pdu.FunctionCode, *values);
}

}  // namespace fieldpoll::sim
