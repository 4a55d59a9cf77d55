// fieldpoll-sim as a process, answered by the project's client, raw sockets and mbpoll.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "modbus/modbus_client.h"
#include "modbus/modbus_frame.h"
#include "modbus/read_answers.h"
#include "support/child_process.h"
#include "support/loopback.h"
#include "support/temp_dir.h"

namespace fieldpoll {
namespace {

using modbus::modbus_client;

using namespace std::chrono_literals;
using bytes = std::vector<std::uint8_t>;

// The tests rely on the gaps as well as the values: 99, 102 to 109, 114 and 65535 must stay
// unmapped in the holding table, while 110 to 113 must stay contiguous. Entries without a "table"
// are holding registers.
const char* const test_map = R"({"registers": [
  {"address": 10, "words": 2, "pattern": "counter", "start": 65534, "step": 7},
  {"address": 20, "pattern": "ramp", "from": 0, "to": 1000, "period": 0.5},
  {"address": 21, "pattern": "sine", "offset": 500, "amplitude": 400, "period": 0.5},
  {"address": 100, "pattern": "constant", "value": 65534},
  {"address": 101, "pattern": "constant", "value": 32768},
  {"address": 110, "words": 2, "pattern": "constant", "value": -2},
  {"address": 112, "words": 2, "pattern": "constant", "value": 100000},
  {"table": "input", "address": 0, "format": "float32", "byte_order": "CDAB", "pattern": "constant", "value": -230.75},
  {"table": "input", "address": 2, "format": "int32", "pattern": "constant", "value": -123456789},
  {"table": "coil", "address": 0, "pattern": "constant", "value": 1},
  {"table": "coil", "address": 1, "pattern": "constant", "value": 0},
  {"table": "discrete_input", "address": 1, "pattern": "constant", "value": 1}
]})";

// The process id keeps test processes that run at the same time from overwriting each other's
// files. The temporary stream is closed at the end of its statement, so the text is written out
// before a simulator gets the path.
std::string write_temp_file(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "sim_server_test_" + std::to_string(::getpid()) + "_" + name;
  std::ofstream(path) << text;
  return path;
}

// A simulator on a port of its own choosing, stopped at the end of the test.
class running_sim {
 public:
  // Port 0 lets the kernel pick a free port, so the real one has to be read back from the
  // simulator's log. Arguments in extra come after -listen and -map.
  explicit running_sim(std::vector<std::string> extra = {}, const std::string& listen = "127.0.0.1:0") {
    std::vector<std::string> argv = {FIELDPOLL_SIM_BIN, "-listen", listen, "-map",
                                     write_temp_file("map.json", test_map)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<test::child_process>(argv);
    // "listening on ADDRESS:PORT, ..."
    const std::string marker = "listening on ";
    // Waits for the ", " after the address too. The log may be read while the line is only partly
    // there, and a port cut short would still parse as a number.
    const auto started = [&] {
      const std::string log = process_->stderr_text();
      const auto at = log.find(marker);
      return at != std::string::npos && log.find(", ", at) != std::string::npos;
    };
    // A constructor cannot use ASSERT macros, so a failed start shows only as port() == 0. Each
    // test that starts a simulator checks this first and prints the log.
    if (!test::wait_until(started, 10s)) return;
    const std::string log = process_->stderr_text();
    const auto at = log.find(marker);
    const std::string address = log.substr(at + marker.size(), log.find(", ", at) - at - marker.size());
    address_ = address;
    // Searches from the end because an IPv6 address has colons of its own.
    port_ = std::stoi(address.substr(address.rfind(':') + 1));
  }
  const std::string& address() const { return address_; }
  int port() const { return port_; }
  std::string log() const { return process_->stderr_text(); }
  // Names the IPv4 loopback whatever listen address was given; a test that wants another host
  // builds its own URL.
  std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }

 private:
  // Owns the simulator, so the process lives as long as this object. It is a pointer because the
  // arguments are put together in the constructor body first.
  std::unique_ptr<test::child_process> process_;
  std::string address_;
  int port_ = 0;
};

// A plain TCP connection for byte-level exchanges; every receive waits at most 2 s.
class raw_connection {
 public:
  explicit raw_connection(int port) : fd_(test::connect_to_loopback(port)), connected_(fd_ >= 0) {}
  ~raw_connection() {
    if (fd_ >= 0) ::close(fd_);
  }
  // A copy would close the same descriptor a second time, possibly after the number had been
  // reused.
  raw_connection(const raw_connection&) = delete;
  raw_connection& operator=(const raw_connection&) = delete;

  bool connected() const { return connected_; }
  // MSG_NOSIGNAL turns a write to a closed connection into a failed send; otherwise SIGPIPE could
  // end the whole test program. A partial send counts as failure too.
  bool send_bytes(const bytes& b) {
    return ::send(fd_, b.data(), b.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(b.size());
  }
  // Exactly n bytes, or fewer when the peer closed or 2 s passed.
  bytes receive(std::size_t n) {
    bytes out;
    // One deadline covers the whole call, so bytes that trickle in do not extend it.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (out.size() < n && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd_, POLLIN, 0};
      // Polls in slices of 100 ms, so the loop returns to the deadline check even when nothing
      // arrives.
      if (::poll(&p, 1, 100) <= 0) continue;
      std::uint8_t buf[512];
      // Never takes more than the bytes still wanted, which leaves the start of a following answer
      // in the socket for the next call.
      const ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) break;
      out.insert(out.end(), buf, buf + got);
    }
    return out;
  }
  // Whether the peer closed the connection within 2 s.
  bool closed_by_peer() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return false;
    std::uint8_t b;
    // Only 0, the orderly end of the stream, counts as closed. Unread data gives 1 and a reset
    // gives -1, and both make this false.
    return ::recv(fd_, &b, 1, 0) == 0;
  }

 private:
  // Must stay declared before connected_, whose initializer reads it: members are initialized in
  // the order of declaration, not of the constructor's list.
  int fd_;
  bool connected_ = false;
};

// Returns a plain byte vector so that tests can join several requests into one send or split one
// up.
bytes request(std::uint16_t transaction, std::uint8_t unit, std::uint16_t address, std::uint16_t quantity) {
  auto f = modbus::encode_read_request(transaction, unit, address, quantity);
  return bytes(f.begin(), f.end());
}

// An answer with n registers is 9 + 2n bytes long: 7 of header, the function, the byte count and
// the values. One register therefore makes the 11 bytes that some tests receive.
bytes response(std::uint16_t transaction, std::uint8_t unit, const std::vector<std::uint16_t>& values) {
  return modbus::encode_read_response({transaction, 0, 0, unit}, values);
}

TEST(SimServer, ProjectClientReadsEveryPattern) {
  running_sim sim;
  ASSERT_NE(sim.port(), 0) << sim.log();
  modbus_client client(sim.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());

  struct read_case {
    std::uint16_t address, quantity;
    std::vector<std::uint16_t> values;
  };
  // A read need not line up with the entries: 110 with quantity 4 spans two of them, and 111 alone
  // returns the low half of the value at 110.
  const read_case constants[] = {
      {100, 1, {0xfffe}},
      {100, 2, {0xfffe, 0x8000}},
      {110, 2, {0xffff, 0xfffe}},          // -2: high word first
      {112, 2, {0x0001, 0x86a0}},          // 100000
      {110, 4, {0xffff, 0xfffe, 0x0001, 0x86a0}},
      {111, 1, {0xfffe}},
  };
  for (const auto& c : constants) {
    auto got = client.read_holding_registers(c.address, c.quantity);
    ASSERT_TRUE(got) << c.address << ": " << got.failure().text();
    EXPECT_EQ(got.value(), c.values) << c.address;
  }

  // The counter steps by 7 per read and carries into the high word.
  for (std::uint32_t expected : {65534u, 65541u, 65548u}) {
    // Both words come from one request, which is one step of the counter. The answers are {0,
    // 0xfffe}, then 65541 as {1, 5} and 65548 as {1, 12}. No earlier read in this test may touch
    // register 10, or the first value would no longer be the start.
    auto got = client.read_holding_registers(10, 2);
    ASSERT_TRUE(got) << got.failure().text();
    EXPECT_EQ(got.value(), (std::vector<std::uint16_t>{static_cast<std::uint16_t>(expected >> 16),
                                                       static_cast<std::uint16_t>(expected & 0xffff)}));
  }

  // Ramp and sine move with time and stay within their bounds.
  std::set<std::uint16_t> ramps, sines;
  // Eight reads with at least 70 ms between them spread over about 490 ms, close to one period of
  // 0.5 s. The sine is bounded by 500 - 400 and 500 + 400.
  for (int i = 0; i < 8; ++i) {
    auto got = client.read_holding_registers(20, 2);
    ASSERT_TRUE(got) << got.failure().text();
    EXPECT_LE(got.value()[0], 1000);
    EXPECT_GE(got.value()[1], 100);
    EXPECT_LE(got.value()[1], 900);
    ramps.insert(got.value()[0]);
    sines.insert(got.value()[1]);
    std::this_thread::sleep_for(70ms);
  }
  // Asks for just three distinct values out of eight, which leaves room for reads that land on
  // equal values or are delayed on a busy machine.
  EXPECT_GE(ramps.size(), 3u);
  EXPECT_GE(sines.size(), 3u);
}

// Whether this machine has an IPv6 loopback address to connect to.
bool have_ipv6_loopback() {
  const int fd = ::socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  // The port is left at 0, so the bind cannot collide with a port in use; it fails when the
  // loopback address is not configured. No connection is needed to find out.
  const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return bound;
}

TEST(SimServer, AnEmptyHostListensOnIPv4AndIPv6) {
  running_sim sim({}, ":0");
  ASSERT_NE(sim.port(), 0) << sim.log();
  std::vector<std::string> hosts = {"127.0.0.1"};
  // The brackets keep the colons of the address apart from the one before the port.
  if (have_ipv6_loopback()) hosts.push_back("[::1]");
  for (const std::string& host : hosts) {
    modbus_client client("tcp://" + host + ":" + std::to_string(sim.port()));
    client.set_unit_id(85);
    const status opened = client.open();
    ASSERT_TRUE(opened.ok()) << host << " (listening on " << sim.address() << "): " << opened.failure().text();
    auto got = client.read_holding_registers(101, 1);
    ASSERT_TRUE(got) << host << ": " << got.failure().text();
    EXPECT_EQ(got.value(), std::vector<std::uint16_t>{0x8000}) << host;
  }
  // Comes last so that the IPv4 checks have already run, and the missing half is still reported as
  // a skip instead of a full pass.
  if (hosts.size() == 1) GTEST_SKIP() << "no IPv6 loopback address: only IPv4 was tried";
}

TEST(SimServer, UnmappedAddressesAreIllegalDataAddressesAndTheConnectionGoesOn) {
  running_sim sim;
  ASSERT_NE(sim.port(), 0) << sim.log();
  modbus_client client(sim.url());
  client.set_unit_id(85);
  ASSERT_TRUE(client.open().ok());
  // Besides single unmapped registers, 99 with quantity 2 starts one below a mapped register, and
  // 112 with quantity 3 ends at 114, one past the last. A partly mapped range is refused as a
  // whole.
  for (auto [address, quantity] : {std::pair{0, 1}, {102, 1}, {99, 2}, {112, 3}, {65535, 1}}) {
    auto got = client.read_holding_registers(static_cast<std::uint16_t>(address), static_cast<std::uint16_t>(quantity));
    ASSERT_FALSE(got) << address;
    EXPECT_EQ(got.failure().text(), "illegal data address") << address;
  }
  // Uses the same client without reopening it, after five exceptions in a row.
  auto after = client.read_holding_registers(101, 1);
  ASSERT_TRUE(after) << after.failure().text();
  EXPECT_EQ(after.value(), std::vector<std::uint16_t>{0x8000});
}

TEST(SimServer, OtherFunctionsAndBadQuantitiesGetExceptions) {
  running_sim sim;
  ASSERT_NE(sim.port(), 0) << sim.log();
  raw_connection conn(sim.port());
  ASSERT_TRUE(conn.connected());
  // Address 100 and quantity 1, high bytes first. The same data goes out with functions 4 and 16.
  const std::uint8_t read_data[] = {0, 100, 0, 1};
  struct exception_case {
    bytes request;
    bytes answer;
  };
  // Register 100 exists only in the holding table, so function 4 gets code 2, while function 16 is
  // refused with code 1. In each answer the length 3 counts the unit, the function and the code.
  const exception_case cases[] = {
      {modbus::encode_frame({1, 0, 0, 85}, 4, read_data), {0, 1, 0, 0, 0, 3, 85, 0x84, 2}},
      {modbus::encode_frame({2, 0, 0, 85}, 16, read_data), {0, 2, 0, 0, 0, 3, 85, 0x90, 1}},
      {request(3, 85, 100, 0), {0, 3, 0, 0, 0, 3, 85, 0x83, 3}},
      {request(4, 85, 100, 126), {0, 4, 0, 0, 0, 3, 85, 0x83, 3}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(conn.send_bytes(c.request));
    EXPECT_EQ(conn.receive(c.answer.size()), c.answer);
  }
}

TEST(SimServer, AnswersPipelinedAndFragmentedRequestsInOrder) {
  running_sim sim;
  ASSERT_NE(sim.port(), 0) << sim.log();
  raw_connection conn(sim.port());
  ASSERT_TRUE(conn.connected());
  bytes two = request(1, 85, 100, 1);
  const bytes second = request(2, 1, 101, 1);
  two.insert(two.end(), second.begin(), second.end());
  ASSERT_TRUE(conn.send_bytes(two));
  // Sends the third request one byte at a time with pauses, so the server has to keep an
  // incomplete frame until the rest arrives.
  for (std::uint8_t b : request(3, 85, 110, 2)) {
    ASSERT_TRUE(conn.send_bytes({b}));
    std::this_thread::sleep_for(2ms);
  }
  bytes expected = response(1, 85, {0xfffe});
  for (const auto& r : {response(2, 1, {0x8000}), response(3, 85, {0xffff, 0xfffe})}) {
    expected.insert(expected.end(), r.begin(), r.end());
  }
  // The three answers are compared as one run of 11 + 11 + 13 bytes, so an answer out of order
  // fails as surely as a wrong value.
  EXPECT_EQ(conn.receive(expected.size()), expected);
}

TEST(SimServer, ServesManyConnectionsAtOnce) {
  running_sim sim;
  ASSERT_NE(sim.port(), 0) << sim.log();
  std::vector<std::unique_ptr<raw_connection>> conns;
  // Opens all 200 connections before the first request, so they are held at the same time and not
  // served one after another.
  for (int i = 0; i < 200; ++i) {
    conns.push_back(std::make_unique<raw_connection>(sim.port()));
    ASSERT_TRUE(conns.back()->connected()) << i;
  }
  for (std::size_t i = 0; i < conns.size(); ++i) {
    ASSERT_TRUE(conns[i]->send_bytes(request(static_cast<std::uint16_t>(i), 85, 112, 2)));
  }
  // Collects the answers in reverse order, so each has to wait in its own socket, and its
  // transaction number proves that it belongs there. The condition tests i before lowering it,
  // which runs from 199 down to 0 without wrapping the unsigned index.
  for (std::size_t i = conns.size(); i-- > 0;) {
    const bytes expected = response(static_cast<std::uint16_t>(i), 85, {0x0001, 0x86a0});
    ASSERT_EQ(conns[i]->receive(expected.size()), expected) << i;
  }
}

TEST(SimServer, ClosesAConnectionWhoseLengthFieldNoFrameCanHave) {
  running_sim sim;
  ASSERT_NE(sim.port(), 0) << sim.log();
  raw_connection bad(sim.port()), good(sim.port());
  ASSERT_TRUE(bad.connected() && good.connected());
  // The length field says 255, one more than the 254 a Modbus TCP frame can have: the unit and at
  // most 253 bytes of function and data. Only the 7 header bytes are sent, so the server has to
  // decide without waiting for a body.
  ASSERT_TRUE(bad.send_bytes({0, 1, 0, 0, 0, 255, 85}));
  EXPECT_TRUE(bad.closed_by_peer());
  // The second connection was open all along and must still be served after the first one is
  // dropped.
  ASSERT_TRUE(good.send_bytes(request(9, 85, 100, 1)));
  EXPECT_EQ(good.receive(11), response(9, 85, {0xfffe}));
}

TEST(SimServer, ConfiguredUnitIsTheOnlyOneAnswered) {
  running_sim sim({"-unit", "7"});
  ASSERT_NE(sim.port(), 0) << sim.log();
  EXPECT_NE(sim.log().find("unit 7"), std::string::npos) << sim.log();
  raw_connection conn(sim.port());
  ASSERT_TRUE(conn.connected());
  // The request to unit 85 goes first on the same connection. If it were answered, transaction 1
  // would arrive ahead of transaction 2 and the comparison would fail.
  bytes both = request(1, 85, 100, 1);
  const bytes to_seven = request(2, 7, 100, 1);
  both.insert(both.end(), to_seven.begin(), to_seven.end());
  ASSERT_TRUE(conn.send_bytes(both));
  EXPECT_EQ(conn.receive(11), response(2, 7, {0xfffe}));  // the request to unit 85 went unanswered
}

TEST(SimServer, BadOptionsExitWithStatus2AndTheUsage) {
  // The file x.json need not exist: a map that cannot be opened gives status 1, so status 2 shows
  // that the options are judged before the map is read.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-map"},
      {"-map", "x.json", "-bogus"},
      {"-map", "x.json", "-unit", "300"},
      {"-map", "x.json", "-listen", "nocolon"},
      {"-map", "x.json", "positional"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> argv = {FIELDPOLL_SIM_BIN};
    argv.insert(argv.end(), args.begin(), args.end());
    auto r = test::run_to_end(argv, 10s);
    EXPECT_TRUE(r.status.exited);
    EXPECT_EQ(r.status.code, 2) << r.err;
    EXPECT_NE(r.err.find("Usage: fieldpoll-sim -map FILE"), std::string::npos) << r.err;
  }
  // Help that was asked for is no error: the usage goes to standard output with status 0, whereas
  // the cases above expect it on standard error.
  auto help = test::run_to_end({FIELDPOLL_SIM_BIN, "-h"}, 10s);
  EXPECT_EQ(help.status.code, 0);
  EXPECT_NE(help.out.find("Usage: fieldpoll-sim -map FILE"), std::string::npos);
}

TEST(SimServer, UnusableMapOrAddressExitsWithStatus1) {
  const std::string missing = ::testing::TempDir() + "sim_server_test_no_such_map.json";
  const std::string bad = write_temp_file("bad.json", R"({"registers": [{"address": 1}]})");
  // Stays alive through the loop to keep its port occupied, which is what makes the bind of the
  // "busy" case fail.
  running_sim holder;
  ASSERT_NE(holder.port(), 0) << holder.log();
  const std::string busy = "127.0.0.1:" + std::to_string(holder.port());
  const std::string good = write_temp_file("good.json", test_map);
  // Has to outlive the loop, since dir is a reference to its path and the FIFO lies inside it.
  const test::temp_dir scratch("sim-map");
  const std::string& dir = scratch.path();
  const std::string fifo = scratch.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct fail_case {
    std::vector<std::string> argv;
    std::string message;
  };
  // The last two cases could hang a careless reader: a blocking open of a FIFO waits for a writer,
  // and /dev/zero never ends. The simulator has to refuse both by itself, the latter at a limit of
  // 67108864 bytes, which is 64 MiB.
  const fail_case cases[] = {
      {{FIELDPOLL_SIM_BIN, "-map", missing}, missing + ": No such file or directory"},
      {{FIELDPOLL_SIM_BIN, "-map", bad}, bad + ": registers[0]: \"pattern\" must be one of"},
      {{FIELDPOLL_SIM_BIN, "-map", good, "-listen", busy}, "listen on " + busy + ": bind: Address already in use"},
      {{FIELDPOLL_SIM_BIN, "-map", dir}, dir + ": Is a directory"},
      {{FIELDPOLL_SIM_BIN, "-map", fifo}, fifo + ": no writer on the FIFO"},
      {{FIELDPOLL_SIM_BIN, "-map", "/dev/zero"}, "/dev/zero: larger than 67108864 bytes"},
  };
  for (const auto& c : cases) {
    // A simulator stuck in open or read is killed after 5 s and fails here.
    auto r = test::run_to_end(c.argv, 5s);
    // A run that was killed did not exit, so this tells a hang apart from a wrong status. Index 2
    // of argv is the map path in each case.
    EXPECT_TRUE(r.status.exited) << c.argv[2] << ": signal " << r.status.signal;
    EXPECT_EQ(r.status.code, 1) << r.err;
    EXPECT_NE(r.err.find("fieldpoll-sim: " + c.message), std::string::npos) << r.err;
  }
}

TEST(SimServer, MbpollReadsTheSameValues) {
  running_sim sim;
  ASSERT_NE(sim.port(), 0) << sim.log();
  ASSERT_EQ(::access("/usr/bin/mbpoll", X_OK), 0) << "mbpoll is missing: run scripts/bootstrap.sh";
  const std::string port = std::to_string(sim.port());
  // With -0 the addresses count from 0 as in the map, not from mbpoll's usual 1, and -1 polls
  // once; without it mbpoll would repeat until the time limit. The host goes last, after the
  // options of the single call.
  auto mbpoll = [&](std::vector<std::string> args) {
    std::vector<std::string> argv = {"/usr/bin/mbpoll", "-m", "tcp", "-a", "85", "-0", "-1", "-p", port};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back("127.0.0.1");
    return test::run_to_end(argv, 20s);
  };
  auto words = mbpoll({"-t", "4", "-r", "100", "-c", "2"});
  EXPECT_EQ(words.status.code, 0) << words.err;
  EXPECT_NE(words.out.find("[100]: \t65534"), std::string::npos) << words.out;
  EXPECT_NE(words.out.find("[101]: \t32768"), std::string::npos) << words.out;

  // Here -c counts 32-bit values, so two of them cover registers 110 to 113 and are printed under
  // 110 and 112.
  auto longs = mbpoll({"-t", "4:int", "-B", "-r", "110", "-c", "2"});
  EXPECT_EQ(longs.status.code, 0) << longs.err;
  EXPECT_NE(longs.out.find("[110]: \t-2\n"), std::string::npos) << longs.out;
  EXPECT_NE(longs.out.find("[112]: \t100000\n"), std::string::npos) << longs.out;

  // The other tables; mbpoll reads 32-bit values low word first unless given -B, so a
  // word-swapped float (CDAB) is its default.
  auto input_float = mbpoll({"-t", "3:float", "-r", "0", "-c", "1"});
  EXPECT_EQ(input_float.status.code, 0) << input_float.err;
  EXPECT_NE(input_float.out.find("[0]: \t-230.75"), std::string::npos) << input_float.out;
  auto input_int = mbpoll({"-t", "3:int", "-B", "-r", "2", "-c", "1"});
  EXPECT_NE(input_int.out.find("[2]: \t-123456789\n"), std::string::npos) << input_int.out;
  auto coils = mbpoll({"-t", "0", "-r", "0", "-c", "2"});
  EXPECT_EQ(coils.status.code, 0) << coils.err;
  EXPECT_NE(coils.out.find("[0]: \t1\n[1]: \t0\n"), std::string::npos) << coils.out;
  auto discrete = mbpoll({"-t", "1", "-r", "1", "-c", "1"});
  EXPECT_NE(discrete.out.find("[1]: \t1\n"), std::string::npos) << discrete.out;

  // Register 105 lies in the gap between 101 and 110.
  auto unmapped = mbpoll({"-t", "4", "-r", "105", "-c", "1"});
  EXPECT_NE(unmapped.status.code, 0);
  // Joins both streams, so the check does not depend on which of them mbpoll writes the error to.
  EXPECT_NE((unmapped.out + unmapped.err).find("Illegal data address"), std::string::npos)
      << unmapped.out << unmapped.err;
}

}  // namespace
}  // namespace fieldpoll
