// The collector's failure handling seen from outside: scripted devices that fail reads or
// drop their connection, an HTTP peer that refuses points, registers out of range.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "end_to_end/collector_run.h"
#include "peers/scripted_modbus_server.h"
#include "peers/scripted_http_server.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;
using server = test::scripted_modbus_server;
using reply = server::reply;
using after = server::after;

// The field text of a register served by the scripted device, factor 1.
std::string value_of(std::uint16_t address) { return std::to_string(test::register_value(address)); }

// Used for the failure message of sent_as; the comparison itself works on the parsed parts.
std::string body_of(const std::string& device, const std::string& fields) {
  return device + " " + fields;  // the time follows
}

// Tells whether `body` is one line of `device` with exactly these fields.
::testing::AssertionResult sent_as(const std::string& body, const std::string& device, const std::string& fields) {
  const auto line = test::parse_sent_line(body);
  if (!line) return ::testing::AssertionFailure() << "not one line: " << body;
  // Fields are compared as text, so their order and number format count: "a=1,c=2" does not match
  // "c=2,a=1".
  if (line->Measurement != device || line->FieldsText != fields) {
    return ::testing::AssertionFailure() << "sent " << body << "expected " << body_of(device, fields);
  }
  return ::testing::AssertionSuccess();
}

// A read as the device saw it. Connections are numbered from 0 and transaction ids from 1 within a
// connection, so a list of these shows both where a reconnect happened and whether a read was
// skipped.
struct wire_read {
  std::size_t Connection;
  std::uint16_t TransactionId, Address, Quantity;
  // Lets whole vectors of reads be compared with ==.
  bool operator==(const wire_read&) const = default;
};
void PrintTo(const wire_read& r, std::ostream* os) {
  *os << "{conn " << r.Connection << ", tid " << r.TransactionId << ", " << r.Address << "/" << r.Quantity << "}";
}

// Returns at most first_n reads in the order received. With a limit above the expected number, the
// comparison also shows that no further read had arrived; with an exact limit it ignores later
// passes.
std::vector<wire_read> reads_of(const server& device, std::size_t first_n) {
  std::vector<wire_read> reads;
  for (const auto& r : device.requests()) {
    if (reads.size() == first_n) break;
    // A request that is no read keeps its place with a default value instead of being dropped, so
    // the later entries do not move up unnoticed.
    const auto read = r.Read.value_or(modbus::read_request{});
    reads.push_back({r.Connection, r.Header.TransactionId, read.Address, read.Quantity});
  }
  return reads;
}

TEST(EndToEndFaults, AResetConnectionIsReopenedAndTheNextRegisterReadOnIt) {
  test::scripted_http_server store;
  server device([](const server::request& r) {
    // Tied to connection 0, so that the same register answers normally once the collector has
    // reconnected.
    if (r.Connection == 0 && r.Read && r.Read->Address == 1) return reply{{}, after::reset};
    return test::normal_reply(r);
  });
  test::collector_process fieldpoll(
      test::config_text(0, store.port(), {{"meter", device.port(), {{"a", 0}, {"b", 1}, {"c", 2}}}}));
  // Two points are needed: the first shows the gap left by the failed register, the second that
  // the next pass is complete again.
  ASSERT_TRUE(store.wait_for_requests(2, 10s)) << fieldpoll.err();
  // With a pause of 0 the passes follow each other without end, so the collector is stopped before
  // its reads and lines are compared.
  fieldpoll.child().stop();

  // Six reads make two passes of three registers: two on the old connection, where b fails, then c
  // and the whole second pass on the new one. The failed read is not repeated within its pass.
  EXPECT_EQ(reads_of(device, 6), (std::vector<wire_read>{{0, 1, 0, 1},
                                                          {0, 2, 1, 1},
                                                          {1, 1, 2, 1},  // the new connection counts from 1
                                                          {1, 2, 0, 1},
                                                          {1, 3, 1, 1},  // read again in the next pass
                                                          {1, 4, 2, 1}}));
  // The collector's port is chosen by the system, so the text is put together from the address the
  // device saw for connection 0.
  const std::string reset = "read tcp " + device.peer_address(0) + "->" + device.address() +
                            ": read: connection reset by peer";
  EXPECT_EQ(fieldpoll.log_lines(), (std::vector<std::string>{test::read_failure_line(reset), test::restart_line()}));
  const auto sent = store.requests();
  // The failed register is left out and the rest of the point is still sent.
  EXPECT_TRUE(sent_as(sent[0].Body, "meter", "a=" + value_of(0) + ",c=" + value_of(2)));
  EXPECT_TRUE(sent_as(sent[1].Body, "meter", "a=" + value_of(0) + ",b=" + value_of(1) + ",c=" + value_of(2)));
}

TEST(EndToEndFaults, TwoEndsOfTheStreamInARowReopenTheConnection) {
  test::scripted_http_server store;
  // The device ends the first connection (FIN) instead of answering: that read and the
  // next meet the end of the stream, which is taken for a broken connection; the third
  // register is read over the new one.
  server device([](const server::request& r) {
    if (r.Connection == 0) return reply{{}, after::close};
    return test::normal_reply(r);
  });
  test::collector_process fieldpoll(test::config_text(
      3600, store.port(), {{"meter", device.port(), {{"a", 0}, {"b", 1}, {"c", 2}, {"d", 3}}}}));
  ASSERT_TRUE(store.wait_for_requests(1, 10s)) << fieldpoll.err();

  EXPECT_EQ(reads_of(device, 10), (std::vector<wire_read>{{0, 1, 0, 1}, {1, 1, 2, 1}, {1, 2, 3, 1}}));
  EXPECT_EQ(fieldpoll.log_lines(),
            (std::vector<std::string>{test::read_failure_line("EOF"), test::read_failure_line("EOF"),
                                      test::restart_line()}));
  EXPECT_TRUE(sent_as(store.requests()[0].Body, "meter", "c=" + value_of(2) + ",d=" + value_of(3)));
  EXPECT_TRUE(fieldpoll.child().running());
}

TEST(EndToEndFaults, AReopenRefusedLeavesTheDeviceToItsRetriesAndThePassGoesOn) {
  test::scripted_http_server store;
  std::atomic<bool> reset_next_pass = false;
  server first([&](const server::request& r) {
    if (reset_next_pass && r.Read && r.Read->Address == 1) return reply{{}, after::reset};
    return test::normal_reply(r);
  });
  server second([](const server::request& r) { return test::normal_reply(r); });
  test::collector_process fieldpoll(test::config_text(
      1, store.port(), {{"first", first.port(), {{"a", 0}, {"b", 1}, {"c", 2}}}, {"second", second.port(), {{"a", 0}}}}));
  // During the pause after the first pass the device stops taking connections.
  ASSERT_TRUE(store.wait_for_requests(2, 10s)) << fieldpoll.err();
  first.refuse_new_connections();
  reset_next_pass = true;

  // Two more passes: the second device is polled on its period, the first is not.
  ASSERT_TRUE(store.wait_for_requests(5, 10s)) << fieldpoll.err();
  EXPECT_TRUE(fieldpoll.child().running());
  const std::string reset =
      "read tcp " + first.peer_address(0) + "->" + first.address() + ": read: connection reset by peer";
  // Its retries fail too, once a second and more, but only the first failure is logged.
  EXPECT_EQ(fieldpoll.log_lines(),
            (std::vector<std::string>{test::read_failure_line(reset), test::restart_line(),
                                      test::restart_failure_line("dial tcp " + first.address() +
                                                                 ": connect: connection refused")}));
  // What was read before the break is sent; the registers after it wait for a connection.
  const auto sent = store.requests();
  EXPECT_TRUE(sent_as(sent[2].Body, "first", "a=" + value_of(0)));
  EXPECT_TRUE(sent_as(sent[3].Body, "second", "a=" + value_of(0)));
  EXPECT_TRUE(sent_as(sent[4].Body, "second", "a=" + value_of(0)));
  EXPECT_EQ(first.requests().size(), 5u);
}

// When all three reads fail, the point has no fields and is refused before anything goes to the
// store. The single request awaited is therefore the second device's, which also shows that the
// pass went on.
TEST(EndToEndFaults, ADeviceWhoseReadsAllFailIsRefusedAndTheNextDeviceFollows) {
  test::scripted_http_server store;
  server failing([](const server::request& r) { return test::exception_reply(r, 2); });
  server working([](const server::request& r) { return test::normal_reply(r); });
  test::collector_process fieldpoll(test::config_text(3600, store.port(),
                                              {{"failing", failing.port(), {{"a", 0}, {"b", 1}, {"c", 2}}},
                                               {"working", working.port(), {{"a", 0}}}}));
  ASSERT_TRUE(store.wait_for_requests(1, 10s)) << fieldpoll.err();

  const std::string illegal = test::read_failure_line("illegal data address");
  // One line for each failed register, then one for the refused point. The second device is polled
  // after the first, so these lines were written before its point arrived.
  EXPECT_EQ(fieldpoll.log_lines(), (std::vector<std::string>{illegal, illegal, illegal,
                                                             test::send_failure_line("no serializable fields")}));
  // Failures that leave the connection whole are read past on the same connection.
  EXPECT_EQ(reads_of(failing, 10), (std::vector<wire_read>{{0, 1, 0, 1}, {0, 2, 1, 1}, {0, 3, 2, 1}}));
  EXPECT_EQ(store.requests().size(), 1u);
  EXPECT_TRUE(sent_as(store.requests()[0].Body, "working", "a=" + value_of(0)));
}

TEST(EndToEndFaults, ARefusedPointIsLoggedAndTheNextDeviceStillPolled) {
  test::scripted_http_server store;
  // Answers the first request that arrives, which is the first device's point; the second point is
  // accepted, as the single logged line shows.
  store.push(test::scripted_answer::with("500 Internal Server Error", {{"Content-Type", "text/plain"}}, "disk full"));
  server first([](const server::request& r) { return test::normal_reply(r); });
  server second([](const server::request& r) { return test::normal_reply(r); });
  test::collector_process fieldpoll(test::config_text(
      3600, store.port(), {{"first", first.port(), {{"a", 0}}}, {"second", second.port(), {{"b", 1}}}}));
  ASSERT_TRUE(store.wait_for_requests(2, 10s)) << fieldpoll.err();

  // The error joins the status line and the body of the answer with a colon and a blank.
  EXPECT_EQ(fieldpoll.log_lines(), std::vector<std::string>{test::send_failure_line("500 Internal Server Error: disk full")});
  const auto sent = store.requests();
  // The refused point still counts as a request. The next one is already the second device's, so
  // the refused point is not sent again in between.
  EXPECT_TRUE(sent_as(sent[0].Body, "first", "a=" + value_of(0)));
  EXPECT_TRUE(sent_as(sent[1].Body, "second", "b=" + value_of(1)));
}

TEST(EndToEndFaults, ADeviceWithoutRegistersIsRefusedInEveryPass) {
  test::scripted_http_server store;
  // Slow answers keep the back-to-back passes few.
  server device([](const server::request& r) { return reply{{{test::normal_frame(r), 100ms}}}; });
  test::collector_process fieldpoll(test::config_text(
      0, store.port(), {{"empty", device.port(), {}}, {"meter", device.port(), {{"a", 0}}}}));
  ASSERT_TRUE(fieldpoll.wait_for_messages("no serializable fields", 3, 10s)) << fieldpoll.err();
  fieldpoll.child().stop();

  for (const std::string& line : fieldpoll.log_lines()) EXPECT_EQ(line, test::send_failure_line("no serializable fields"));
  const auto sent = store.requests();
  EXPECT_GE(sent.size(), 2u);
  for (const auto& request : sent) EXPECT_TRUE(sent_as(request.Body, "meter", "a=" + value_of(0)));
  // The two devices connect at the same time, in either order; only the meter's reads.
  EXPECT_EQ(device.connection_count(), 2u);
  const auto reads = device.requests();
  ASSERT_FALSE(reads.empty());
  for (const auto& request : reads) EXPECT_EQ(request.Connection, reads[0].Connection) << "the empty device read nothing";
}

// One register (or a few) ahead of a plain one at address 40, in a single pass.
struct register_case {
  const char* Title;
  std::vector<test::register_spec> Registers;
  // Addresses and quantities as sent, after reduction to 16 bits. A register refused before
  // sending has no entry, so this list can be shorter than Registers.
  std::vector<modbus::read_request> Sent;  // what goes to the device for them
  std::vector<std::string> Logged;
  std::string ClientLine;  // on standard output, after the client's prefix and a blank
  // Ends in a comma unless empty, because the plain register's field is appended directly.
  std::string Fields;      // theirs, ahead of the plain register's
};
void PrintTo(const register_case& c, std::ostream* os) { *os << c.Title; }

class EndToEndRegisters : public ::testing::TestWithParam<register_case> {};

TEST_P(EndToEndRegisters, AreReadDecodedOrReported) {
  const register_case& c = GetParam();
  test::scripted_http_server store;
  server device([](const server::request& r) {
    // Address 30 is set aside for the row that wants an exception answer; rows that need a value
    // must use another.
    if (r.Read && r.Read->Address == 30) return test::exception_reply(r, 2);
    return test::normal_reply(r);
  });
  std::vector<test::register_spec> registers = c.Registers;
  // The plain register shows that the pass goes on after whatever the case did. It also gives the
  // point at least one field: without it a row whose register fails would send nothing and the
  // wait for a request would time out.
  registers.push_back({"plain", 40});
  test::collector_process fieldpoll(test::config_text(3600, store.port(), {{"meter", device.port(), registers}}));
  ASSERT_TRUE(store.wait_for_requests(1, 10s)) << fieldpoll.err();

  std::vector<wire_read> expected;
  // Raised before use, so ids start at 1. With nothing sent for the case the plain read has id 1;
  // after the three reads of the repeated name it has id 4.
  std::uint16_t transaction = 0;
  for (const auto& read : c.Sent) expected.push_back({0, ++transaction, read.Address, read.Quantity});
  expected.push_back({0, ++transaction, 40, 1});  // a read refused before sending raises no counter
  EXPECT_EQ(reads_of(device, 20), expected);
  EXPECT_EQ(fieldpoll.log_lines(), c.Logged);
  // The client's own line goes to standard output, apart from the collector's log, and rows
  // without one require that stream to be empty.
  EXPECT_EQ(fieldpoll.out(), c.ClientLine.empty() ? "" : "modbus-client(" + device.address() + ") " + c.ClientLine + "\n");
  EXPECT_TRUE(sent_as(store.requests()[0].Body, "meter", c.Fields + "plain=" + value_of(40)));
}

// Shared by the rows refused before sending; the reason appears just in the client's line on
// standard output.
const std::string unexpected = test::read_failure_line("unexpected parameters");

// Configured numbers are reduced modulo 65536 before use: 65537 becomes 1, 65536 becomes 0, 65546
// becomes 10 and -1 becomes 65535. Limits are then checked on the reduced values, so two registers
// from 65535 would end at 65536 and are refused, while the report of an unsupported quantity still
// shows the configured 65537. For the repeated name, the value of register 21 takes the place that
// register 20 opened ahead of "mid".
INSTANTIATE_TEST_SUITE_P(
    EndToEnd, EndToEndRegisters,
    ::testing::Values(
        register_case{"quantity 3 is read, then reported",
                      {{"x", 0, 3}}, {{0, 3}}, {test::unsupported_quantity_line(3)}, "", ""},
        register_case{"quantity 65537 reads one register, reported as configured",
                      {{"x", 5, 65537}}, {{5, 1}}, {test::unsupported_quantity_line(65537)}, "", ""},
        register_case{"quantity 0 is refused unsent",
                      {{"x", 5, 0}}, {}, {unexpected}, "[error]: quantity of registers is 0", ""},
        register_case{"quantity 65536 is quantity 0",
                      {{"x", 5, 65536}}, {}, {unexpected}, "[error]: quantity of registers is 0", ""},
        register_case{"quantity 126 is refused unsent",
                      {{"x", 5, 126}}, {}, {unexpected}, "[error]: quantity of registers exceeds 125", ""},
        register_case{"address 65546 reads register 10", {{"x", 65546}}, {{10, 1}}, {}, "", "x=" + value_of(10) + ","},
        register_case{"address -1 reads register 65535", {{"x", -1}}, {{65535, 1}}, {}, "", "x=" + value_of(65535) + ","},
        register_case{"address -1 for two registers runs past the end",
                      {{"x", -1, 2}}, {}, {unexpected}, "[error]: end register address is past 0xffff", ""},
        register_case{"an exception answer adds no field",
                      {{"x", 30}}, {{30, 1}}, {test::read_failure_line("illegal data address")}, "", ""},
        register_case{"a register without factor reads zero",
                      {{"x", 3, 1, std::nullopt}}, {{3, 1}}, {}, "", "x=0,"},
        register_case{"a repeated name keeps the first place and the later value",
                      {{"dup", 20}, {"mid", 22}, {"dup", 21}}, {{20, 1}, {22, 1}, {21, 1}}, {}, "",
                      "dup=" + value_of(21) + ",mid=" + value_of(22) + ","}));

}  // namespace
}  // namespace fieldpoll
