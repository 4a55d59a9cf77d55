/*
 * Runs the TCP client layer over real loopback sockets: dialing, error texts, socket options,
 * buffered reads and deadlines. Most tests start a scripted server whose callback picks the answer
 * to a request, dial it, and some then drive the connection through write_all, fill and consume.
 * Those first two return a failure or nothing, so ASSERT_FALSE on them means success, whereas a
 * dial result is asked with ok().
 */
#include "net/tcp_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>

#include "net/net_errors.h"
#include "peers/scripted_modbus_server.h"
#include "support/child_process.h"
#include "support/loopback.h"

namespace fieldpoll::net {
namespace {

using namespace std::chrono_literals;
using test::scripted_modbus_server;

constexpr auto io_timeout = std::chrono::nanoseconds(1s);

// Binds to ::1 instead of just opening a socket, because an IPv6 socket can often be created where
// the loopback address isn't configured. The port stays 0, so the kernel picks a free one and no
// clash can look like missing IPv6.
bool has_ipv6_loopback() {
  const int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

TEST(ErrnoText, LowerCaseTextsTheReconnectRelievesOn) {
  const std::pair<int, const char*> rows[] = {
      {ECONNRESET, "connection reset by peer"}, {EPIPE, "broken pipe"},
      {ECONNREFUSED, "connection refused"},     {EHOSTUNREACH, "no route to host"},
      {ENETUNREACH, "network is unreachable"},  {EHOSTDOWN, "host is down"},
      {ETIMEDOUT, "connection timed out"},      {EAGAIN, "resource temporarily unavailable"},
  };
  for (const auto& [err, text] : rows) EXPECT_EQ(errno_text(err), text);
  // The text is built from operation, "tcp", connection and cause. With an empty address, as in
  // the dial case below, the colon follows "tcp" directly.
  EXPECT_EQ(op_error("read", "1.2.3.4:5->6.7.8.9:502", syscall_cause("read", ECONNRESET)),
            "read tcp 1.2.3.4:5->6.7.8.9:502: read: connection reset by peer");
  EXPECT_EQ(op_error("dial", "", "lookup x: no such host"), "dial tcp: lookup x: no such host");
}

TEST(Dial, FailuresHaveTheirTexts) {
  const int closed_port = test::free_tcp_port();
  struct row {
    std::string Address;
    std::string Error;
  };
  // Only the refused connect names its peer after "dial tcp"; errors from parsing or lookup come
  // earlier and carry just their own text. The .invalid domain is reserved, so that name can't
  // resolve.
  const row rows[] = {
      {"127.0.0.1:" + std::to_string(closed_port),
       "dial tcp 127.0.0.1:" + std::to_string(closed_port) + ": connect: connection refused"},
      {"127.0.0.1:70000", "dial tcp: address 70000: invalid port"},
      {"127.0.0.1:-1", "dial tcp: address -1: invalid port"},
      {"::1:502", "dial tcp: address ::1:502: too many colons in address"},
      {"127.0.0.1", "dial tcp: address 127.0.0.1: missing port in address"},
      {"no-such-meter.invalid:502", "dial tcp: lookup no-such-meter.invalid: no such host"},
  };
  for (const auto& r : rows) {
    auto got = dial_tcp(r.Address, 5s, io_timeout);
    ASSERT_FALSE(got.ok()) << r.Address;
    EXPECT_EQ(got.failure().text(), r.Error);
  }
}

TEST(Dial, BracketedIpv6Host) {
  if (!has_ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback";
  scripted_modbus_server server([](const auto&) { return scripted_modbus_server::reply{}; }, "::1");
  auto got = dial_tcp("[::1]:" + std::to_string(server.port()), 5s, io_timeout);
  ASSERT_TRUE(got.ok()) << got.failure().text();
  EXPECT_EQ(got.value().remote_address(), "[::1]:" + std::to_string(server.port()));
  // The local port is chosen by the kernel, so only its form can be checked.
  EXPECT_TRUE(std::regex_match(got.value().local_address(), std::regex(R"(\[::1\]:\d+)")));
}

TEST(Dial, NameResolvesAndConnects) {
  scripted_modbus_server server([](const auto&) { return scripted_modbus_server::reply{}; });
  auto got = dial_tcp("localhost:" + std::to_string(server.port()), 5s, io_timeout);
  // localhost may come first as ::1, refused there; 127.0.0.1 must follow within the bound.
  ASSERT_TRUE(got.ok()) << got.failure().text();
  // The connection must report the numeric address that answered, not the name that was dialed.
  EXPECT_EQ(got.value().remote_address(), server.address());
}

TEST(Dial, SocketHasTheLinkSettings) {
  scripted_modbus_server server([](const auto&) { return scripted_modbus_server::reply{}; });
  // A fraction of a second shows that the sub-second part of the timeout reaches the socket: 750ms
  // must come back as 0 s and about 750000 µs.
  auto got = dial_tcp(server.address(), 5s, 750ms);
  ASSERT_TRUE(got.ok()) << got.failure().text();
  const int fd = got.value().native_handle();
  auto int_option = [fd](int level, int name) {
    // Starts at a value none of the options should have, so a failing getsockopt fails the check.
    int v = -1;
    socklen_t size = sizeof v;
    getsockopt(fd, level, name, &v, &size);
    return v;
  };
  EXPECT_EQ(int_option(IPPROTO_TCP, TCP_NODELAY), 1);
  EXPECT_EQ(int_option(SOL_SOCKET, SO_KEEPALIVE), 1);
  // The keepalive times are in seconds but TCP_USER_TIMEOUT is in milliseconds, so 10000 there is
  // 10 s.
  EXPECT_EQ(int_option(IPPROTO_TCP, TCP_KEEPIDLE), 15);
  EXPECT_EQ(int_option(IPPROTO_TCP, TCP_KEEPINTVL), 15);
  EXPECT_EQ(int_option(IPPROTO_TCP, TCP_KEEPCNT), 9);
  EXPECT_EQ(int_option(IPPROTO_TCP, TCP_USER_TIMEOUT), 10000);
  timeval tv{};
  socklen_t size = sizeof tv;
  getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &size);
  EXPECT_NEAR(static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) / 1e6, 0.75, 0.01);
}

// A listener that never accepts, with its queue full: further connects hang in SYN_SENT.
TEST(Dial, GivesUpAtTheTimeLimit) {
  const test::loopback_listener l = test::listen_on_loopback(0);
  ASSERT_GE(l.Fd, 0);
  const int listener = l.Fd;
  const std::string address = "127.0.0.1:" + std::to_string(l.Port);
  std::vector<tcp_connection> queued;
  // The kernel completes handshakes without an accept until the queue is full, so the first dial
  // that fails shows the queue has no room left and ends the loop.
  for (int i = 0; i < 4; ++i) {
    auto c = dial_tcp(address, 200ms, io_timeout);
    if (!c.ok()) break;
    queued.push_back(std::move(c.value()));
  }
  const auto start = clock::now();
  auto got = dial_tcp(address, 300ms, io_timeout);
  const auto took = clock::now() - start;
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().text(), "dial tcp " + address + ": i/o timeout");
  // The lower bound leaves 10ms of slack under the 300ms limit. The upper one is far below the
  // time the kernel would keep retrying the connect by itself.
  EXPECT_GE(took, 290ms);
  EXPECT_LT(took, 2s);
  close(listener);
}

TEST(Connection, BytesPastAFrameStayForTheNextRead) {
  // Sends two answers in one go. Each is 11 bytes for one register: 7 of header, function code,
  // byte count and 2 of data. Only the second carries transaction id 99.
  scripted_modbus_server server([](const auto& r) {
    std::vector<std::uint8_t> two = test::normal_frame(r);
    const auto second = test::normal_frame(r, {.TransactionId = 99});
    two.insert(two.end(), second.begin(), second.end());
    return test::bytes_reply(two);
  });
  auto got = dial_tcp(server.address(), 5s, io_timeout);
  ASSERT_TRUE(got.ok());
  tcp_connection& c = got.value();
  const auto request = modbus::encode_read_request(1, 85, 0, 1);
  ASSERT_FALSE(c.write_all(request, clock::now() + 1s));
  // May read more than the 11 bytes asked for. If the surplus were dropped, the second fill would
  // wait for bytes that never come and fail at its deadline.
  ASSERT_FALSE(c.fill(11, clock::now() + 1s));
  c.consume(11);
  ASSERT_FALSE(c.fill(11, clock::now() + 1s));  // from the buffer or the stream alike
  EXPECT_EQ(modbus::decode_header(c.unread()).TransactionId, 99);
}

TEST(Connection, ReadAndWriteOnAResetConnectionReturnErrors) {
  struct sigaction before{};
  // A null new action only reads the current one. The default action of SIGPIPE ends the process,
  // so the test proves something only if that is still in force when the write fails.
  sigaction(SIGPIPE, nullptr, &before);
  ASSERT_EQ(before.sa_handler, SIG_DFL);

  scripted_modbus_server server([](const auto&) {
    return scripted_modbus_server::reply{{}, scripted_modbus_server::after::reset};
  });
  auto got = dial_tcp(server.address(), 5s, io_timeout);
  ASSERT_TRUE(got.ok());
  tcp_connection& c = got.value();
  const std::string addresses = c.local_address() + "->" + c.remote_address();
  const auto request = modbus::encode_read_request(1, 85, 0, 1);
  ASSERT_FALSE(c.write_all(request, clock::now() + 1s));
  // The read has to come before the second write: it takes the pending reset error off the socket,
  // and a write after that gets "broken pipe" instead.
  auto read = c.fill(7, clock::now() + 1s);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Kind, io_failure::kind::system);
  EXPECT_EQ(read->Text, "read tcp " + addresses + ": read: connection reset by peer");
  // The second write meets the reset connection: an error, not SIGPIPE.
  auto write = c.write_all(request, clock::now() + 1s);
  ASSERT_TRUE(write);
  EXPECT_EQ(write->Text, "write tcp " + addresses + ": write: broken pipe");

  struct sigaction after{};
  sigaction(SIGPIPE, nullptr, &after);
  // The signal must be avoided for this connection's writes alone, without changing the handling
  // for the whole process.
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST(Connection, SilentPeerTimesOutAtTheDeadline) {
  scripted_modbus_server server([](const auto&) { return scripted_modbus_server::reply{}; });
  auto got = dial_tcp(server.address(), 5s, io_timeout);
  ASSERT_TRUE(got.ok());
  // The deadline and the measured time count from this same instant.
  const auto start = clock::now();
  auto read = got.value().fill(7, start + 300ms);  // shorter than the socket's own timeout
  const auto took = clock::now() - start;
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Kind, io_failure::kind::timeout);
  EXPECT_GE(took, 290ms);
  // Stays under the 1 s socket timeout, so a fill that ignored its deadline and waited for that
  // timeout would fail here.
  EXPECT_LT(took, 900ms);
}

}  // namespace
}  // namespace fieldpoll::net
