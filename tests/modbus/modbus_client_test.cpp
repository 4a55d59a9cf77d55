/*
 * Runs modbus_client against a device on loopback TCP and checks what a read returns, how long it
 * takes, what it prints on stdout and which requests reach the device. In most tests a lambda
 * turns the received request into a reply: chunks of bytes, some sent after a delay, and perhaps a
 * close or reset at the end. The table covers single exchanges. The tests after it cover what
 * passes from one exchange to the next: transaction ids, the unit id, bytes left in the stream,
 * and the deadline. A client is opened before it reads, and closed before it is opened again.
 */
#include "modbus/modbus_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "modbus/read_answers.h"
#include "peers/scripted_modbus_server.h"
#include "support/fd_capture.h"
#include "support/loopback.h"

namespace fieldpoll {
namespace {

using modbus::modbus_client;
using modbus::modbus_timeouts;

using namespace std::chrono_literals;
using test::bytes_reply;
using test::fd_capture;
using test::frame_to;
using test::normal_frame;
using test::register_value;
using server = test::scripted_modbus_server;
using request = server::request;
using reply = server::reply;
using after = server::after;
using clock = std::chrono::steady_clock;

// The values a correct read returns: address 10 with quantity 2 gives register_value(10) and
// register_value(11). The sum is cut back to 16 bits, so an address past 65535 would wrap to 0.
std::vector<std::uint16_t> expected_values(std::uint16_t address, std::uint16_t quantity) {
  std::vector<std::uint16_t> v;
  for (std::uint32_t i = 0; i < quantity; ++i) v.push_back(register_value(static_cast<std::uint16_t>(address + i)));
  return v;
}

// The first frame is taken by value, so the caller's vector stays as it was.
std::vector<std::uint8_t> concat(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// n must not exceed a.size(), or the range runs past the end. A normal answer for two registers
// has 13 bytes (7 header, function code, byte count, 4 data), so the cuts at 3, 7, 9 and 10 used
// below all fall inside it.
std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t>& a, std::size_t n) {
  return {a.begin(), a.begin() + static_cast<std::ptrdiff_t>(n)};
}

// One row of the table of device answers: what the device sends for a read of
// registers 10..10+quantity-1, and what the read returns and writes on stdout.
struct answer_case {
  // Also becomes the test's name suffix, so it must be unique and hold just letters, digits and
  // underscores.
  const char* Name;
  // Run by the scripted server on a received request; its result is what the device sends.
  std::function<reply(const request&)> Answer;
  std::uint16_t Quantity = 2;
  std::string Error;             // empty: the read succeeds with register_value()s
  std::string ClientLine;        // after "modbus-client(ADDR) "
  std::string ConnectionLine;    // after "tcp-transport(ADDR) "
  std::vector<std::uint16_t> Values = {};  // empty: register_value()s
};

// Some rows pin the order of the checks. A wrong unit id wins over a wrong function code, and then
// no warning is printed. Unit 255 is accepted in an exception but not in a normal answer to unit
// 85. The close rows pin the error by position: a close after 0 or 7 bytes, before the header or
// between header and body, gives "EOF"; one after 3 or 10 bytes, inside either part, gives
// "unexpected EOF".
const answer_case answer_cases[] = {
    {"normal", [](const request& r) { return test::normal_reply(r); }, 2, "", "", ""},
    {"normal_125", [](const request& r) { return test::normal_reply(r); }, 125, "", "", ""},
    {"exception_2", [](const request& r) { return test::exception_reply(r, 2); }, 2,
     "illegal data address", "", ""},
    {"exception_7", [](const request& r) { return test::exception_reply(r, 7); }, 2,
     "unknown exception code (7)", "", ""},
    {"exception_11", [](const request& r) { return test::exception_reply(r, 11); }, 2,
     "gateway target device failed to respond", "", ""},
    {"exception_from_unit_255", [](const request& r) { return test::exception_reply(r, 4, 255); },
     2, "server device failure", "", ""},
    {"exception_from_other_unit", [](const request& r) { return test::exception_reply(r, 4, 1); },
     2, "bad unit id", "", ""},
    {"normal_from_unit_255",
     [](const request& r) { return bytes_reply(normal_frame(r, {.UnitId = 255})); }, 2,
     "bad unit id", "", ""},
    {"normal_from_other_unit",
     [](const request& r) { return bytes_reply(normal_frame(r, {.UnitId = 1})); }, 2,
     "bad unit id", "", ""},
    {"function_code_4", [](const request& r) { return bytes_reply(frame_to(r, 0x04, {4, 0, 1, 0, 2})); },
     2, "protocol error", "[warn]: unexpected response code (4)\n", ""},
    {"function_code_0x90", [](const request& r) { return bytes_reply(frame_to(r, 0x90, {1})); }, 2,
     "protocol error", "[warn]: unexpected response code (144)\n", ""},
    {"other_function_from_other_unit",
     [](const request& r) { return bytes_reply(frame_to(r, 0x04, {1}, {.UnitId = 1})); }, 2,
     "bad unit id", "", ""},
    {"byte_count_wrong",
     [](const request& r) { return bytes_reply(frame_to(r, 0x03, {6, 0, 1, 0, 2})); }, 2,
     "protocol error", "", ""},
    {"data_longer_than_byte_count",
     [](const request& r) { return bytes_reply(frame_to(r, 0x03, {4, 0, 1, 0, 2, 0})); }, 2,
     "protocol error", "", ""},
    {"exception_with_two_bytes", [](const request& r) { return bytes_reply(frame_to(r, 0x83, {2, 2})); },
     2, "protocol error", "", ""},
    {"unsigned_values",
     [](const request& r) { return bytes_reply(frame_to(r, 0x03, {2, 0xff, 0xfe})); }, 1,
     "", "", "", {65534}},
    {"protocol_id_1_first",
     [](const request& r) {
       // Both frames go out in one chunk. The read succeeds only if the first is consumed to its
       // last byte, so that the second starts on a frame boundary.
       return bytes_reply(concat(normal_frame(r, {.ProtocolId = 1}), normal_frame(r)));
     },
     2, "", "", "[warn]: received unexpected protocol id 0x0001\n"},
    {"stale_transaction_id_first",
     [](const request& r) {
       // The first request of a connection has id 1, so 0 never matches here. The real answer
       // follows 100 ms later, so the client has to go on waiting within the same exchange after
       // the drop.
       return reply{{{normal_frame(r, {.TransactionId = 0})}, {normal_frame(r), 100ms}}};
     },
     2, "", "", "[warn]: received unexpected transaction id (expected 0x0001, received 0x0000)\n"},
    {"answer_split_in_two",
     [](const request& r) {
       const auto f = normal_frame(r);
       // Nine bytes are the header, function code and byte count; the register values come 50 ms
       // later.
       return reply{{{prefix(f, 9)}, {{f.begin() + 9, f.end()}, 50ms}}};
     },
     2, "", "", ""},
    {"header_split_in_two",
     [](const request& r) {
       const auto f = normal_frame(r);
       // The cut falls inside the 7-byte header, so a short first receive must not be taken for a
       // whole header.
       return reply{{{prefix(f, 3)}, {{f.begin() + 3, f.end()}, 50ms}}};
     },
     2, "", "", ""},
    {"closed_before_answer", [](const request&) { return reply{{}, after::close}; }, 2, "EOF", "",
     ""},
    {"closed_in_header",
     [](const request& r) { return bytes_reply(prefix(normal_frame(r), 3), after::close); }, 2,
     "unexpected EOF", "", ""},
    {"closed_after_header",
     [](const request& r) { return bytes_reply(prefix(normal_frame(r), 7), after::close); }, 2,
     "EOF", "", ""},
    {"closed_in_data",
     [](const request& r) { return bytes_reply(prefix(normal_frame(r), 10), after::close); }, 2,
     "unexpected EOF", "", ""},
    {"reset", [](const request&) { return reply{{}, after::reset}; }, 2,
     "read tcp PEER->SERVER: read: connection reset by peer", "", ""},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of the struct's raw bytes.
void PrintTo(const answer_case& c, std::ostream* os) { *os << c.Name; }

class AnswerTable : public ::testing::TestWithParam<answer_case> {};

// Performs one read as unit 85 against the row's device, then compares result, stdout and request
// count.
TEST_P(AnswerTable, ReadReturnsAndWrites) {
  const answer_case& c = GetParam();
  server device(c.Answer);
  modbus_client client(device.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  // Starts after open(), so the captured text belongs to the read alone. Descriptor 1 is stdout.
  fd_capture out(1);
  auto got = client.read_holding_registers(10, c.Quantity);
  const std::string printed = out.text();

  // The client's port is known only once it has connected, so the row holds a marker that is
  // replaced here, in a copy because the row is const.
  std::string expected_error = c.Error;
  if (auto at = expected_error.find("PEER->SERVER"); at != std::string::npos) {
    // 12 is the length of "PEER->SERVER".
    expected_error.replace(at, 12, device.peer_address(0) + "->" + device.address());
  }
  if (c.Error.empty()) {
    ASSERT_TRUE(got.ok()) << got.failure().text();
    EXPECT_EQ(got.value(), c.Values.empty() ? expected_values(10, c.Quantity) : c.Values);
  } else {
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.failure().text(), expected_error);
  }
  // Stays empty for rows without a line, so the comparison also proves that those reads print
  // nothing.
  std::string expected_out;
  if (!c.ClientLine.empty()) expected_out += "modbus-client(" + device.address() + ") " + c.ClientLine;
  if (!c.ConnectionLine.empty()) expected_out += "tcp-transport(" + device.address() + ") " + c.ConnectionLine;
  EXPECT_EQ(printed, expected_out);
  const auto requests = device.requests();
  // One request even for the failing rows: the client does not retry a read by itself.
  ASSERT_EQ(requests.size(), 1u);
  // 7 header bytes, the function code, 2 bytes of address and 2 of quantity.
  EXPECT_EQ(requests[0].Frame.size(), 12u);
}

INSTANTIATE_TEST_SUITE_P(DeviceAnswers, AnswerTable, ::testing::ValuesIn(answer_cases),
                         [](const ::testing::TestParamInfo<answer_case>& row) { return std::string(row.param.Name); });

// The length field counts the unit id and what follows it. 0 and 1 leave no room for a function
// code, and 255 is one above the Modbus TCP maximum of 254.
TEST(ModbusClient, BadLengthFieldFailsAtOnceAndLeavesTheRestInTheStream) {
  for (const std::uint16_t length : std::initializer_list<std::uint16_t>{0, 1, 255, 65535}) {
    // The bad header is followed by the complete answer to the second request.
    server device([length](const request& r) {
      // The second request gets no answer of its own; its read can succeed only from bytes the
      // first one left in the stream.
      if (r.Header.TransactionId != 1) return reply{};
      // Transaction 1, protocol 0, the length with its high byte first, unit 85.
      std::vector<std::uint8_t> header{0, 1, 0, 0, static_cast<std::uint8_t>(length >> 8),
                                       static_cast<std::uint8_t>(length & 0xff), 85};
      // Copies the first request, so the prepared answer is for registers 10 and 11; the second
      // read must ask for the same two.
      auto next = r;
      next.Header.TransactionId = 2;
      return bytes_reply(concat(header, normal_frame(next)));
    });
    modbus_client client(device.url());
    client.set_unit_id(85);
    ASSERT_TRUE(client.open().ok());
    const auto start = clock::now();
    auto first = client.read_holding_registers(10, 2);
    // Well below the default deadline of one second, so the failure comes from the length check
    // and not from waiting for more bytes.
    EXPECT_LT(clock::now() - start, 500ms) << length;
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.failure().text(), "protocol error");
    auto second = client.read_holding_registers(10, 2);
    ASSERT_TRUE(second.ok()) << length << ": " << second.failure().text();
    EXPECT_EQ(second.value(), expected_values(10, 2));
  }
}

TEST(ModbusClient, ArgumentChecksSendNothing) {
  struct row {
    std::uint16_t Address, Quantity;
    const char* Line;
  };
  // Each row is just past a limit: 65535 with quantity 2 would end at 65536, one above 0xffff.
  const row rows[] = {{0, 0, "quantity of registers is 0"},
                      {0, 126, "quantity of registers exceeds 125"},
                      {65535, 2, "end register address is past 0xffff"}};
  server device([](const request& r) { return test::normal_reply(r); });
  modbus_client client(device.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  for (const auto& r : rows) {
    // A new capture for each row, so its text is compared without the lines of earlier rows.
    fd_capture out(1);
    auto got = client.read_holding_registers(r.Address, r.Quantity);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.failure().text(), "unexpected parameters");
    EXPECT_EQ(out.text(), "modbus-client(" + device.address() + ") [error]: " + r.Line + "\n");
  }
  // The last register alone is still a valid range. This is the one read that reaches the device.
  EXPECT_TRUE(client.read_holding_registers(65535, 1).ok());
  const auto requests = device.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Header.TransactionId, 1);  // the failed checks raised no counter
  EXPECT_EQ(requests[0].Read, (modbus::read_request{65535, 1}));
}

TEST(ModbusClient, SilentDeviceTimesOutAfterOneSecond) {
  server device([](const request& r) {
    // Silent for the first request only, so the same connection can show that it still works
    // afterwards.
    return r.Header.TransactionId == 1 ? reply{} : test::normal_reply(r);
  });
  modbus_client client(device.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  const auto start = clock::now();
  auto got = client.read_holding_registers(10, 1);
  const auto took = clock::now() - start;
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().text(), "request timed out");
  // The lower bound leaves 10 ms for timer rounding, the upper one half a second for a slow
  // machine.
  EXPECT_GE(took, 990ms);
  EXPECT_LT(took, 1500ms);
  // The connection stays open and usable.
  auto next = client.read_holding_registers(10, 1);
  ASSERT_TRUE(next.ok()) << next.failure().text();
}

TEST(ModbusClient, DroppedFramesNeverExtendTheDeadline) {
  // A stream of stale answers, one every 20 ms for longer than the deadline.
  server device([](const request& r) {
    reply flood;
    // 100 chunks 20 ms apart last 2 s, five times the deadline. If a dropped frame restarted the
    // wait, the read would run far past the 700 ms bound.
    for (int i = 0; i < 100; ++i) flood.Chunks.push_back({normal_frame(r, {.TransactionId = 7}), 20ms});
    return flood;
  });
  modbus_client client(device.url(), {.Request = 400ms});
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  fd_capture out(1);
  const auto start = clock::now();
  auto got = client.read_holding_registers(10, 1);
  const auto took = clock::now() - start;
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().text(), "request timed out");
  EXPECT_GE(took, 390ms);
  EXPECT_LT(took, 700ms);
  const std::string line = "tcp-transport(" + device.address() +
                           ") [warn]: received unexpected transaction id (expected 0x0001, received 0x0007)\n";
  const std::string printed = out.text();
  std::size_t lines = 0;
  // Counts the warning by stepping over one whole line per match.
  for (std::size_t at = 0; (at = printed.find(line, at)) != std::string::npos; at += line.size()) ++lines;
  // About 20 stale frames fit into 400 ms; the low bound tolerates a slow machine.
  EXPECT_GE(lines, 5u);
  // Holds only if the output is that line repeated, with nothing between or after.
  EXPECT_EQ(printed.size(), lines * line.size());
}

TEST(ModbusClient, DefaultDeadlineHoldsAgainstAFlood) {
  server device([](const request& r) {
    // No answer to the second request, so that read can end only by its own deadline.
    if (r.Header.TransactionId != 1) return reply{};
    reply flood;
    // 150 chunks 10 ms apart last 1.5 s. The 1300 ms bound below therefore shows that the deadline
    // ended the read, not the end of the flood.
    for (int i = 0; i < 150; ++i) flood.Chunks.push_back({normal_frame(r, {.ProtocolId = 1}), 10ms});
    return flood;
  });
  modbus_client client(device.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  fd_capture out(1);
  const auto start = clock::now();
  auto got = client.read_holding_registers(10, 1);
  const auto took = clock::now() - start;
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().text(), "request timed out");
  EXPECT_GE(took, 990ms);
  EXPECT_LT(took, 1300ms);
  // The flood shortened the socket's timeout; the next exchange still gets its full second.
  const auto next_start = clock::now();
  auto next = client.read_holding_registers(10, 1);
  const auto next_took = clock::now() - next_start;
  ASSERT_FALSE(next.ok());
  EXPECT_EQ(next.failure().text(), "request timed out");
  EXPECT_GE(next_took, 990ms);
  EXPECT_LT(next_took, 1300ms);
}

TEST(ModbusClient, LateAnswerIsDroppedByTheNextExchange) {
  server device([](const request& r) {
    // The first read gives up at 200 ms and its answer leaves at 300 ms, while the second read,
    // waiting until about 400 ms, is under way.
    if (r.Header.TransactionId == 1) return reply{{{normal_frame(r), 300ms}}};
    return test::normal_reply(r);
  });
  modbus_client client(device.url(), {.Request = 200ms});
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  fd_capture out(1);
  auto first = client.read_holding_registers(10, 2);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.failure().text(), "request timed out");
  // Asks for another register than the first read, so values taken from the late answer would not
  // match.
  auto second = client.read_holding_registers(20, 1);
  ASSERT_TRUE(second.ok()) << second.failure().text();
  EXPECT_EQ(second.value(), expected_values(20, 1));
  EXPECT_EQ(out.text(), "tcp-transport(" + device.address() +
                            ") [warn]: received unexpected transaction id (expected 0x0002, received 0x0001)\n");
}

TEST(ModbusClient, TimeoutInsideAFrameDropsItsReadBytes) {
  server device([](const request& r) {
    // Sends 9 of the 13 bytes and never the rest. If the client kept them, the start of the second
    // answer would be taken for the missing 4 data bytes.
    if (r.Header.TransactionId == 1) return bytes_reply(prefix(normal_frame(r), 9));
    return test::normal_reply(r);
  });
  modbus_client client(device.url(), {.Request = 200ms});
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  auto first = client.read_holding_registers(10, 2);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.failure().text(), "request timed out");
  auto second = client.read_holding_registers(10, 2);
  ASSERT_TRUE(second.ok()) << second.failure().text();
}

TEST(ModbusClient, UnitIdentifierDefaultsToOneAndSurvivesReconnect) {
  server device([](const request& r) { return test::normal_reply(r); });
  modbus_client client(device.url());
  ASSERT_TRUE(client.open().ok());
  ASSERT_TRUE(client.read_holding_registers(0, 1).ok());  // the device answers as unit 1
  // Set while the connection is open; the next request already carries it.
  client.set_unit_id(85);
  ASSERT_TRUE(client.read_holding_registers(0, 1).ok());
  EXPECT_TRUE(client.close().ok());
  ASSERT_TRUE(client.open().ok());
  ASSERT_TRUE(client.read_holding_registers(0, 1).ok());
  // The list runs on across the reconnect: two requests from the first connection, then one from
  // the second.
  const auto requests = device.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].Header.UnitId, 1);
  EXPECT_EQ(requests[1].Header.UnitId, 85);
  EXPECT_EQ(requests[2].Header.UnitId, 85);
}

TEST(ModbusClient, TransactionIdsStartAtOnePerConnection) {
  server device([](const request& r) { return test::normal_reply(r); });
  modbus_client client(device.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(client.read_holding_registers(0, 1).ok());
  EXPECT_TRUE(client.close().ok());
  ASSERT_TRUE(client.open().ok());
  ASSERT_TRUE(client.read_holding_registers(0, 1).ok());
  std::vector<std::pair<std::size_t, std::uint16_t>> seen;
  // Pairs the connection's index with the id, so the last entry {1, 1} shows the counter starting
  // again after the reopen.
  for (const auto& r : device.requests()) seen.emplace_back(r.Connection, r.Header.TransactionId);
  EXPECT_EQ(seen, (std::vector<std::pair<std::size_t, std::uint16_t>>{{0, 1}, {0, 2}, {0, 3}, {1, 1}}));
}

// 65536 exchanges: served by a plain blocking loop, quicker than the scripted server.
TEST(ModbusClient, TransactionIdWrapsFrom65535ToZero) {
  const test::loopback_listener l = test::listen_on_loopback(1);
  // Has to come before the thread starts: a failed ASSERT returns from the test, and destroying a
  // thread that was not joined ends the process.
  ASSERT_GE(l.Fd, 0);
  const int listener = l.Fd;
  // Written by the device thread and read here only after join(), so it needs no lock.
  std::vector<std::uint16_t> ids;
  std::thread device([&] {
    const int fd = accept(listener, nullptr, nullptr);
    std::uint8_t frame[modbus::request_size];
    // MSG_WAITALL collects a whole request even if it arrives in pieces. When the client closes,
    // recv returns less than a full frame and the loop ends.
    while (recv(fd, frame, sizeof frame, MSG_WAITALL) == static_cast<ssize_t>(sizeof frame)) {
      const auto header = modbus::decode_header(frame);
      ids.push_back(header.TransactionId);
      const std::uint16_t value[] = {1};
      const auto answer = modbus::encode_read_response(header, value);
      // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
      // would end the test program.
      if (send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) < 0) break;
    }
    close(fd);
  });
  {
    modbus_client client("tcp://127.0.0.1:" + std::to_string(l.Port));
    client.set_unit_id(85);
    // EXPECT here, and a break in the loop below, because an ASSERT would return past the join.
    EXPECT_TRUE(client.open().ok());
    for (int i = 1; i <= 65537; ++i) {
      auto got = client.read_holding_registers(0, 1);
      if (!got.ok()) {
        ADD_FAILURE() << i << ": " << got.failure().text();
        break;
      }
    }
    (void)client.close();
  }
  // Must follow the client's close, since the device thread stays in recv while the connection is
  // open.
  device.join();
  close(listener);
  // ids[n] holds (n + 1) modulo 65536: index 65534 has 65535, index 65535 has 0, and index 65536
  // has 1 again.
  ASSERT_EQ(ids.size(), 65537u);
  EXPECT_EQ(ids[0], 1);
  EXPECT_EQ(ids[65534], 65535);
  EXPECT_EQ(ids[65535], 0);
  EXPECT_EQ(ids[65536], 1);
}

TEST(ModbusClient, ResetThenBrokenPipeThenReconnect) {
  server device([](const request& r) {
    // Only the first connection is reset; the one made by the second open() is answered normally.
    if (r.Connection == 0) return reply{{}, after::reset};
    return test::normal_reply(r);
  });
  modbus_client client(device.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  auto first = client.read_holding_registers(0, 1);
  ASSERT_FALSE(first.ok());
  EXPECT_NE(first.failure().text().find("connection reset by peer"), std::string::npos);
  auto second = client.read_holding_registers(0, 1);  // the write meets the reset connection
  ASSERT_FALSE(second.ok());
  // The first read already took the reset error from the socket, so the next write reports a
  // broken pipe. The client does not reconnect by itself; that takes the close() and open() below.
  EXPECT_EQ(second.failure().text(),
            "write tcp " + device.peer_address(0) + "->" + device.address() + ": write: broken pipe");
  EXPECT_TRUE(client.close().ok());
  ASSERT_TRUE(client.open().ok());
  EXPECT_TRUE(client.read_holding_registers(0, 1).ok());
}

TEST(ModbusClient, ReopenFailsWhenTheDeviceRefuses) {
  server device([](const request& r) { return test::normal_reply(r); });
  modbus_client client(device.url());
  ASSERT_TRUE(client.open().ok());
  // Called after the first open(), which must still succeed, and before the second, which must
  // not.
  device.refuse_new_connections();
  EXPECT_TRUE(client.close().ok());
  const auto reopened = client.open();
  ASSERT_FALSE(reopened.ok());
  EXPECT_EQ(reopened.failure().text(), "dial tcp " + device.address() + ": connect: connection refused");
}

TEST(ModbusClient, OpenFailsForAnotherTransport) {
  // The constructor accepts the URL; the unsupported scheme is reported by open(), which quotes
  // the part before "://".
  modbus_client client("rtu:///dev/ttyS0");
  const auto opened = client.open();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.failure().text(), "unsupported transport \"rtu\"");
}

}  // namespace
}  // namespace fieldpoll
