// Input registers, coils and discrete inputs beside holding registers: the same exchange,
// each with its own function code, answer check and argument messages.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modbus/modbus_client.h"
#include "modbus/modbus_frame.h"
#include "peers/scripted_modbus_server.h"
#include "support/fd_capture.h"

namespace fieldpoll {
namespace {

using modbus::modbus_client;
using server = test::scripted_modbus_server;
using request = server::request;
using reply = server::reply;

// Frame holds the whole request: 7 header bytes, the function code at 7, the address at 8 and the
// quantity at 10, both high byte first.
std::uint16_t address_of(const request& r) { return modbus::get_u16(&r.Frame[8]); }
std::uint16_t quantity_of(const request& r) { return modbus::get_u16(&r.Frame[10]); }

// A device whose registers hold 0x1000 + address in both register tables, and whose bit
// at address a is set when a is divisible by 3 (so that a shifted bit reads wrong).
reply well_behaved(const request& r) {
  const std::uint8_t function = r.FunctionCode;
  const std::uint16_t address = address_of(r), quantity = quantity_of(r);
  std::vector<std::uint8_t> data;
  if (modbus::reads_bits(function)) {
    // One count byte plus the bits rounded up to whole bytes: 17 bits give 1 + 3, and 2000 bits
    // give a count of 250, which still fits its byte. Filling with 0 leaves the unused high bits
    // of the last byte clear.
    data.assign(1 + (std::size_t{quantity} + 7) / 8, 0);
    data[0] = static_cast<std::uint8_t>(data.size() - 1);
    for (std::uint32_t i = 0; i < quantity; ++i) {
      // The lowest bit of the first data byte belongs to the first address asked for. For address
      // 5 the first set bit is address 6, so i is 1 and bit 1 of data[1] is set.
      if ((address + i) % 3 == 0) data[1 + i / 8] = static_cast<std::uint8_t>(data[1 + i / 8] | (1u << (i % 8)));
    }
  } else {
    data.push_back(static_cast<std::uint8_t>(2 * quantity));
    for (std::uint32_t i = 0; i < quantity; ++i) {
      // Input registers are 0x4000 higher than holding registers, so that reading the wrong table
      // shows: address 10 holds 0x100a for function 3 and 0x500a for function 4.
      const auto v = static_cast<std::uint16_t>(0x1000 + address + i + (function == 4 ? 0x4000 : 0));
      data.push_back(static_cast<std::uint8_t>(v >> 8));
      data.push_back(static_cast<std::uint8_t>(v & 0xff));
    }
  }
  return test::bytes_reply(test::frame_to(r, function, data));
}

// Computes what the client should return for an answer from well_behaved, one element of 0 or 1
// per bit. Both functions spell out the same rule, so change them together.
std::vector<std::uint16_t> expected(std::uint8_t function, std::uint16_t address, std::uint16_t quantity) {
  std::vector<std::uint16_t> v;
  for (std::uint32_t i = 0; i < quantity; ++i) {
    if (modbus::reads_bits(function)) {
      v.push_back((address + i) % 3 == 0 ? 1 : 0);
    } else {
      v.push_back(static_cast<std::uint16_t>(0x1000 + address + i + (function == 4 ? 0x4000 : 0)));
    }
  }
  return v;
}

TEST(ReadFunctions, EachTableGoesOutWithItsCodeAndUnitAndComesBackAsValues) {
  server device(well_behaved);
  modbus_client client(device.url());
  client.set_unit_id(7);
  ASSERT_TRUE(client.open().ok());
  struct row {
    std::uint8_t Function;
    std::uint16_t Address, Quantity;
  };
  // 17 bits span three bytes, the last one partly; 2000 and 125 are the largest reads.
  const row rows[] = {{1, 5, 17}, {2, 1, 8}, {3, 10, 2}, {4, 10, 2}, {1, 0, 2000}, {2, 65535, 1}, {4, 0, 125}};
  // Reads through the general call first, so that request i of the device's record belongs to row
  // i.
  for (const row& r : rows) {
    auto got = client.read(r.Function, r.Address, r.Quantity);
    ASSERT_TRUE(got.ok()) << int{r.Function} << ": " << got.failure().text();
    EXPECT_EQ(got.value(), expected(r.Function, r.Address, r.Quantity)) << int{r.Function};
  }
  // The named calls must give the same values as read() with the matching code. They add the three
  // further requests counted below.
  EXPECT_EQ(client.read_coils(5, 17).value(), expected(1, 5, 17));
  EXPECT_EQ(client.read_discrete_inputs(3, 4).value(), expected(2, 3, 4));
  EXPECT_EQ(client.read_input_registers(3, 1).value(), expected(4, 3, 1));
  const auto requests = device.requests();
  ASSERT_EQ(requests.size(), std::size(rows) + 3);
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    // Transaction ids start at 1 on a new client and go up by one per request, hence i + 1.
    const auto frame = modbus::encode_read_request(static_cast<std::uint16_t>(i + 1), 7, rows[i].Function,
                                                   rows[i].Address, rows[i].Quantity);
    EXPECT_EQ(requests[i].Frame, std::vector<std::uint8_t>(frame.begin(), frame.end())) << i;
    // Looks at the raw unit and function bytes too, because the frame above comes from the
    // project's own encoder and would share its mistakes.
    EXPECT_EQ(requests[i].Frame[6], 7);
    EXPECT_EQ(requests[i].Frame[7], rows[i].Function);
  }
}

TEST(ReadFunctions, AnswersThatDoNotFitTheRequestFail) {
  struct row {
    const char* Name;
    std::uint8_t Function;
    std::uint16_t Quantity;
    std::uint8_t AnswerFunction;
    std::vector<std::uint8_t> Data;
    std::string Error;
    std::string Line;  // after "modbus-client(ADDR) "
  };
  // A wrong function code also prints a warning, while a bad count or length fails without one.
  // Nine bits need two bytes, so a count of 1 is short; eight bits need one, so a second byte is
  // too many. An exception counts only for the function that was asked: 0x83 (131) in answer to
  // function 1 is an unexpected code.
  const row rows[] = {
      {"holding_answer_to_input", 4, 1, 3, {2, 0, 1}, "protocol error", "[warn]: unexpected response code (3)\n"},
      {"input_answer_to_holding", 3, 1, 4, {2, 0, 1}, "protocol error", "[warn]: unexpected response code (4)\n"},
      {"coil_answer_to_discrete", 2, 3, 1, {1, 5}, "protocol error", "[warn]: unexpected response code (1)\n"},
      {"bit_count_short", 1, 9, 1, {1, 0xff}, "protocol error", ""},
      {"bit_data_longer", 1, 8, 1, {1, 0xff, 0}, "protocol error", ""},
      {"bit_count_as_registers", 2, 2, 2, {4, 0, 0, 0, 1}, "protocol error", ""},
      {"input_exception", 4, 1, 0x84, {2}, "illegal data address", ""},
      {"coil_exception", 1, 1, 0x81, {11}, "gateway target device failed to respond", ""},
      {"discrete_exception", 2, 1, 0x82, {7}, "unknown exception code (7)", ""},
      {"holding_exception_to_coil", 1, 1, 0x83, {2}, "protocol error", "[warn]: unexpected response code (131)\n"},
  };
  for (const row& r : rows) {
    // Each row gets its own device and client, so one row's failure cannot affect the next. The
    // reference to r holds because the row outlives the server.
    server device([&r](const request& q) { return test::bytes_reply(test::frame_to(q, r.AnswerFunction, r.Data)); });
    modbus_client client(device.url());
    client.set_unit_id(85);
    ASSERT_TRUE(client.open().ok());
    // Capturing starts after the connection is open, so the text compared is what the read itself
    // prints.
    test::fd_capture out(1);
    auto got = client.read(r.Function, 0, r.Quantity);
    const std::string printed = out.text();
    ASSERT_FALSE(got.ok()) << r.Name;
    EXPECT_EQ(got.failure().text(), r.Error) << r.Name;
    EXPECT_EQ(printed, r.Line.empty() ? "" : "modbus-client(" + device.address() + ") " + r.Line) << r.Name;
  }
  // Calls the decoder directly to check the kind as well, which the table leaves out.
  const auto short_bits = modbus::decode_bit_response(std::vector<std::uint8_t>{1, 0xff}, 9);
  ASSERT_FALSE(short_bits.ok());
  EXPECT_EQ(short_bits.failure().kind(), error_kind::protocol);
}

TEST(ReadFunctions, ArgumentChecksNameWhatIsReadAndSendNothing) {
  struct row {
    std::uint8_t Function;
    std::uint16_t Address, Quantity;
    const char* Line;
  };
  // For each bit table the limit is 2000 and for registers 125. The range rows end one past the
  // last address: 64000 + 1537 - 1 is 65536.
  const row rows[] = {
      {1, 0, 0, "quantity of coils is 0"},
      {1, 0, 2001, "quantity of coils exceeds 2000"},
      {1, 65535, 2, "end coil address is past 0xffff"},
      {2, 0, 0, "quantity of discrete inputs is 0"},
      {2, 0, 2001, "quantity of discrete inputs exceeds 2000"},
      {2, 64000, 1537, "end discrete input address is past 0xffff"},
      {4, 0, 0, "quantity of registers is 0"},
      {4, 0, 126, "quantity of registers exceeds 125"},
      {4, 65535, 2, "end register address is past 0xffff"},
  };
  server device(well_behaved);
  modbus_client client(device.url());
  // The connection is open, so an invalid read could reach the device if the arguments were not
  // checked first.
  ASSERT_TRUE(client.open().ok());
  for (const row& r : rows) {
    test::fd_capture out(1);
    auto got = client.read(r.Function, r.Address, r.Quantity);
    const std::string printed = out.text();
    ASSERT_FALSE(got.ok());
    // The caller gets the same general text for every row; the particular reason appears only in
    // the printed line.
    EXPECT_EQ(got.failure().text(), "unexpected parameters");
    EXPECT_EQ(printed, "modbus-client(" + device.address() + ") [error]: " + r.Line + "\n");
  }
  EXPECT_FALSE(client.read(5, 0, 1).ok());        // not a read function
  EXPECT_TRUE(client.read(1, 64000, 1536).ok());  // the last coil is 0xffff
  // Only the valid read just above reached the device. The nine rows and function 5 were turned
  // down before anything was sent.
  EXPECT_EQ(device.requests().size(), 1u);
}

}  // namespace
}  // namespace fieldpoll
