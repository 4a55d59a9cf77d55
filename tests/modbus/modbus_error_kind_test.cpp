// The kinds (and exception codes) that the client's failed opens and reads carry.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "modbus/modbus_client.h"
#include "peers/scripted_modbus_server.h"
#include "support/child_process.h"

namespace fieldpoll {
namespace {

using modbus::modbus_client;
using namespace std::chrono_literals;
using test::bytes_reply;
using test::frame_to;
using test::normal_frame;
using server = test::scripted_modbus_server;
using request = server::request;
using reply = server::reply;
using after = server::after;

// Copies the leading n bytes, and n must not exceed the frame's size, since nothing is clamped. An
// answer for two registers has 13 bytes (7 of header, function code, byte count, 4 of data), so
// cuts at 10 and 9 both end inside the data or just before it.
std::vector<std::uint8_t> first_bytes(const std::vector<std::uint8_t>& frame, std::size_t n) {
  return {frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(n)};
}

// One device behaviour and the failure it must produce. Code is compared in every row, so its
// default of 0 also demands that failures other than exceptions carry no code.
struct kind_case {
  const char* Name;
  std::function<reply(const request&)> Answer;
  error_kind Kind;
  int Code = 0;
};

const kind_case kind_cases[] = {
    {"exception_2", [](const request& r) { return test::exception_reply(r, 2); }, error_kind::exception, 2},
    {"exception_11_from_unit_255", [](const request& r) { return test::exception_reply(r, 11, 255); },
     error_kind::exception, 11},
    {"unknown_exception_7", [](const request& r) { return test::exception_reply(r, 7); }, error_kind::exception, 7},
    {"exception_with_two_bytes",
     [](const request& r) {
       // 0x83 is function 3 with the exception bit 0x80 set. An exception carries exactly one code
       // byte, so two bytes must not be read as exception 2.
       return bytes_reply(frame_to(r, 0x83, {2, 2}));
     },
     error_kind::protocol},
    {"byte_count_wrong",
     [](const request& r) {
       // The count byte claims 6 bytes, but only 4 follow, which is also what two registers need.
       return bytes_reply(frame_to(r, 0x03, {6, 0, 1, 0, 2}));
     },
     error_kind::protocol},
    {"other_function",
     [](const request& r) {
       // The data would be valid for two registers, which leaves the function code as the only
       // thing wrong.
       return bytes_reply(frame_to(r, 0x04, {4, 0, 1, 0, 2}));
     },
     error_kind::protocol},
    {"other_unit", [](const request& r) { return bytes_reply(normal_frame(r, {.UnitId = 1})); }, error_kind::protocol},
    {"length_field_1",
     [](const request& r) {
       // A length of 1 covers just the unit id 85 and leaves no room for a function code. The high
       // byte of the transaction id is fixed at 0, which is enough for the small ids of a new
       // client.
       return bytes_reply({0, static_cast<std::uint8_t>(r.Header.TransactionId), 0, 0, 0, 1, 85});
     },
     error_kind::protocol},
    {"closed_before_answer",
     [](const request&) {
       // An orderly close without a single byte, kept apart from the reset below, which must give
       // another kind.
       return reply{{}, after::close};
     },
     error_kind::end_of_stream},
    {"closed_in_data", [](const request& r) { return bytes_reply(first_bytes(normal_frame(r), 10), after::close); },
     error_kind::end_of_stream},
    {"reset",
     [](const request&) {
       return reply{{}, after::reset};
     },
     error_kind::reset},
    {"silent", [](const request&) { return reply{}; }, error_kind::timed_out},
    {"silent_inside_a_frame", [](const request& r) { return bytes_reply(first_bytes(normal_frame(r), 9)); },
     error_kind::timed_out},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// kind_case. Without it a failing row would be printed as raw bytes.
void PrintTo(const kind_case& c, std::ostream* os) { *os << c.Name; }

class KindTable : public ::testing::TestWithParam<kind_case> {};

TEST_P(KindTable, FailedReadCarriesItsKind) {
  const kind_case& c = GetParam();
  server device(c.Answer);
  // The 200ms limit decides how long the silent rows take; the callback discards the text it is
  // given.
  modbus_client client(device.url(), {.Request = 200ms}, [](std::string_view) {});
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  auto got = client.read_holding_registers(10, 2);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().kind(), c.Kind) << got.failure().text();
  EXPECT_EQ(got.failure().code(), c.Code) << got.failure().text();
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(DeviceAnswers, KindTable, ::testing::ValuesIn(kind_cases),
                         [](const ::testing::TestParamInfo<kind_case>& row) { return std::string(row.param.Name); });

TEST(ModbusErrorKind, WriteToAResetConnectionIsABrokenPipe) {
  server device([](const request&) { return reply{{}, after::reset}; });
  modbus_client client(device.url(), {.Request = 200ms}, [](std::string_view) {});
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  auto first = client.read_holding_registers(10, 1);
  ASSERT_FALSE(first.ok());
  ASSERT_EQ(first.failure().kind(), error_kind::reset);
  // No reopening in between: the first read has already used up the reset, so this request fails
  // while it is being written, with a different kind.
  auto second = client.read_holding_registers(10, 1);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.failure().kind(), error_kind::broken_pipe) << second.failure().text();
}

TEST(ModbusErrorKind, FailuresBeforeAnyExchange) {
  const std::string closed = "127.0.0.1:" + std::to_string(test::free_tcp_port());
  modbus_client refused("tcp://" + closed);
  EXPECT_EQ(refused.open().failure().kind(), error_kind::refused);
  modbus_client other_transport("rtu://" + closed);
  EXPECT_EQ(other_transport.open().failure().kind(), error_kind::configuration);

  server device([](const request& r) { return test::normal_reply(r); });
  modbus_client client(device.url(), {}, [](std::string_view) {});
  ASSERT_TRUE(client.open().ok());
  // The device would answer normally, so the failure comes from the limit of 125 registers and not
  // from the exchange.
  auto got = client.read_holding_registers(0, 126);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().kind(), error_kind::configuration);
}

}  // namespace
}  // namespace fieldpoll
