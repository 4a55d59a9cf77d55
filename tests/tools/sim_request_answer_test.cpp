/*
 * Calls answer_frame directly, without sockets, and compares its whole answer with an expected
 * frame. A request, the live registers and an optional unit filter go in, and an optional frame
 * comes out, empty where the simulator stays silent. The first test covers units, the protocol
 * identifier and refused ranges on a small map, and the second covers the four tables with their
 * read functions and the packing of bits.
 */
#include "sim/request_answer.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modbus/modbus_frame.h"

namespace fieldpoll::sim {
namespace {

using bytes = std::vector<std::uint8_t>;

// Takes any protocol identifier, function and data length, so it can also build the odd requests
// that read_request cannot.
bytes frame(std::uint16_t transaction, std::uint16_t protocol, std::uint8_t unit,
            std::uint8_t function, const bytes& data) {
  return modbus::encode_frame({transaction, protocol, 0, unit}, function, data);
}

// Its default unit and transaction match those built into exception(), so change them together or
// the expected frames no longer fit.
bytes read_request(std::uint16_t address, std::uint16_t quantity, std::uint8_t unit = 85,
                   std::uint16_t transaction = 0x1234) {
  auto f = modbus::encode_read_request(transaction, unit, address, quantity);
  return bytes(f.begin(), f.end());
}

// An exception answer sets the top bit of the function, 3 becoming 0x83, and carries one code
// byte.
bytes exception(std::uint8_t function, std::uint8_t code, std::uint8_t unit = 85) {
  return frame(0x1234, 0, unit, static_cast<std::uint8_t>(function | 0x80), {code});
}

// Registers 0 and 1 hold 0x0100 and 0x0101; the other fields of each entry keep their defaults.
live_registers demo_registers() {
  register_map map;
  for (std::uint16_t a : {std::uint16_t{0}, std::uint16_t{1}}) {
    register_entry e;
    e.Address = a;
    e.Value = 0x0100 + std::int64_t{a};
    map.Entries.push_back(e);
  }
  return live_registers(std::move(map));
}

TEST(SimRequestAnswer, AnswersEachRequestAsADeviceWould) {
  struct answer_case {
    const char* what;
    bytes request;
    std::optional<std::uint8_t> unit_filter;
    std::optional<bytes> answer;
  };
  // The byte count 4, then both registers with the high byte first.
  const bytes values = {4, 0x01, 0x00, 0x01, 0x01};
  // One unmapped register refuses the whole range, as in the read of 1 and 2. Quantity 126 also
  // runs past the map but gets code 3, not 2, so the quantity is judged before the addresses.
  const answer_case cases[] = {
      {"a mapped range", read_request(0, 2), {}, frame(0x1234, 0, 85, 3, values)},
      {"any unit, echoed", read_request(0, 2, 0, 7), {}, frame(7, 0, 0, 3, values)},
      {"the configured unit", read_request(0, 2, 9), 9, frame(0x1234, 0, 9, 3, values)},
      {"another unit than the configured one", read_request(0, 2, 85), 9, std::nullopt},
      {"not Modbus: protocol identifier 1", frame(0x1234, 1, 85, 3, {0, 0, 0, 1}), {}, std::nullopt},
      {"an unmapped register", read_request(1, 2), {}, exception(3, 2)},
      {"a range past 0xffff", read_request(0xffff, 2), {}, exception(3, 2)},
      {"quantity 0", read_request(0, 0), {}, exception(3, 3)},
      {"quantity 126", read_request(0, 126), {}, exception(3, 3)},
      {"a request of 5 data bytes", frame(0x1234, 0, 85, 3, {0, 0, 0, 1, 0}), {}, exception(3, 3)},
      {"Read Input Registers, none mapped", frame(0x1234, 0, 85, 4, {0, 0, 0, 1}), {}, exception(4, 2)},
      {"Write Single Register", frame(0x1234, 0, 85, 6, {0, 0, 0, 1}), {}, exception(6, 1)},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so no case depends on reads made by an earlier one.
    auto regs = demo_registers();
    EXPECT_EQ(answer_frame(c.request, regs, c.unit_filter, 0), c.answer) << c.what;
  }
}

TEST(SimRequestAnswer, ServesEachTableWithItsFunction) {
  register_map map;
  auto add = [&](sim::table t, std::uint16_t address, std::int64_t value) {
    register_entry e;
    e.Table = t;
    e.Address = address;
    e.Value = value;
    map.Entries.push_back(e);
  };
  // Holding and input register 0 hold different values, so a function that reads the wrong table
  // shows up in the answer.
  add(table::holding, 0, 0x0303);
  add(table::input, 0, 0x0404);
  for (std::uint16_t a = 0; a < 10; ++a) add(table::coil, a, a % 3 == 0);  // 1001001001
  for (std::uint16_t a = 0; a < 2000; ++a) add(table::discrete_input, a, a == 1999);
  live_registers regs(std::move(map));

  struct table_case {
    const char* what;
    std::uint8_t function;
    std::uint16_t quantity;
    bytes answer_data;
  };
  // 2000 bits fill 250 bytes after the count byte. Bit 1999 is 249 * 8 + 7, the top bit of the
  // last byte, hence 0x80 at index 250.
  bytes last_of_2000(1 + 250, 0);
  last_of_2000[0] = 250;
  last_of_2000[250] = 0x80;
  // Bits are packed from the lowest up: coils 0, 3 and 6 give 1 + 8 + 64 = 0x49, and coil 9 is bit
  // 1 of the second byte, 0x02.
  const table_case cases[] = {
      {"holding", 3, 1, {2, 0x03, 0x03}},
      {"input", 4, 1, {2, 0x04, 0x04}},
      {"input past the map", 4, 2, {0x02}},
      {"ten coils", 1, 10, {2, 0x49, 0x02}},
      {"2000 discrete inputs", 2, 2000, last_of_2000},
      {"2001 discrete inputs", 2, 2001, {0x03}},
      {"coils past the map", 1, 11, {0x02}},
  };
  for (const auto& c : cases) {
    const std::uint8_t request_data[] = {0, 0, static_cast<std::uint8_t>(c.quantity >> 8),
                                         static_cast<std::uint8_t>(c.quantity & 0xff)};
    const auto answer = answer_frame(frame(1, 0, 85, c.function, bytes(request_data, request_data + 4)), regs, {}, 0);
    // A lone byte in answer_data stands for an exception code, since a normal answer has at least
    // a count and one data byte.
    const bool refused = c.answer_data.size() == 1;
    const auto function = static_cast<std::uint8_t>(refused ? c.function | 0x80 : c.function);
    EXPECT_EQ(answer, frame(1, 0, 85, function, c.answer_data)) << c.what;
  }
}

}  // namespace
}  // namespace fieldpoll::sim
