// The kinds that real socket failures on loopback carry beside their texts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "net/net_errors.h"
#include "net/tcp_connection.h"
#include "peers/scripted_modbus_server.h"
#include "support/child_process.h"
#include "support/loopback.h"

namespace fieldpoll::net {
namespace {

using namespace std::chrono_literals;
using test::scripted_modbus_server;
using after = scripted_modbus_server::after;

constexpr auto io_timeout = std::chrono::nanoseconds(1s);

TEST(ErrorKind, SystemErrorsOfAConnection) {
  // Several codes can share a kind, as the three for unreachable do. Codes without a kind of their
  // own, known (EMFILE) or not (12345), become other.
  const std::pair<int, error_kind> rows[] = {
      {ECONNRESET, error_kind::reset},
      {EPIPE, error_kind::broken_pipe},
      {ECONNREFUSED, error_kind::refused},
      {EHOSTUNREACH, error_kind::unreachable},
      {ENETUNREACH, error_kind::unreachable},
      {EHOSTDOWN, error_kind::unreachable},
      {ETIMEDOUT, error_kind::timed_out},
      {EMFILE, error_kind::other},
      {12345, error_kind::other},
  };
  for (const auto& [err, kind] : rows) {
    EXPECT_EQ(errno_kind(err), kind) << errno_text(err);
    EXPECT_EQ(syscall_error("connect", err).kind(), kind);
  }
  // Wrapping puts the operation and address before the text but must keep the kind of the inner
  // error, since callers would otherwise lose it.
  const error wrapped = op_failure("dial", "192.0.2.1:502", syscall_error("connect", ECONNREFUSED));
  EXPECT_EQ(wrapped.text(), "dial tcp 192.0.2.1:502: connect: connection refused");
  EXPECT_EQ(wrapped.kind(), error_kind::refused);
}

TEST(ErrorKind, FailedDials) {
  const int closed_port = test::free_tcp_port();
  struct row {
    std::string Address;
    error_kind Kind;
  };
  // Port 70000 is above 65535, and ::1:502 lacks the brackets that would separate an IPv6 address
  // from its port. Names under .invalid are reserved and do not resolve.
  const row rows[] = {
      {"127.0.0.1:" + std::to_string(closed_port), error_kind::refused},
      {"127.0.0.1:70000", error_kind::configuration},
      {"::1:502", error_kind::configuration},
      {"no-such-meter.invalid:502", error_kind::name_not_found},
  };
  for (const auto& r : rows) {
    auto got = dial_tcp(r.Address, 5s, io_timeout);
    ASSERT_FALSE(got.ok()) << r.Address;
    EXPECT_EQ(got.failure().kind(), r.Kind) << got.failure().text();
  }
}

// A listener that never accepts, with its queue full: a further connect hangs.
TEST(ErrorKind, DialPastItsTimeLimit) {
  const test::loopback_listener l = test::listen_on_loopback(0);
  ASSERT_GE(l.Fd, 0);
  const std::string address = "127.0.0.1:" + std::to_string(l.Port);
  // Holds the connections open, so that their places in the listener's queue stay taken.
  std::vector<tcp_connection> queued;
  for (int i = 0; i < 4; ++i) {
    auto c = dial_tcp(address, 100ms, io_timeout);
    // The first failed dial shows that the queue is full; how many fit before that is left to the
    // kernel.
    if (!c.ok()) break;
    queued.push_back(std::move(c.value()));
  }
  // Must run while the listener is still open, because a closed port would refuse the connection
  // at once instead of letting it hang.
  auto got = dial_tcp(address, 150ms, io_timeout);
  ::close(l.Fd);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().kind(), error_kind::timed_out) << got.failure().text();
}

TEST(ErrorKind, FailedReadsAndWrites) {
  struct row {
    const char* Name;
    after Then;
    error_kind Read;
    std::optional<error_kind> Write;  // of a second request, after the read failed
  };
  const row rows[] = {
      {"reset", after::reset, error_kind::reset, error_kind::broken_pipe},
      {"closed", after::close, error_kind::end_of_stream, std::nullopt},
      {"silent", after::stay_open, error_kind::timed_out, std::nullopt},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.Name);
    // Then is copied into the handler, so the handler does not depend on the loop's row.
    scripted_modbus_server server([then = r.Then](const auto&) { return scripted_modbus_server::reply{{}, then}; });
    auto got = dial_tcp(server.address(), 5s, io_timeout);
    ASSERT_TRUE(got.ok()) << got.failure().text();
    tcp_connection& c = got.value();
    const auto request = modbus::encode_read_request(1, 85, 0, 1);
    // write_all returns its failure, so an empty result means that the request went out.
    ASSERT_FALSE(c.write_all(request, clock::now() + 1s));
    // Waits for the 7 header bytes, of which the device sends none. Only the silent row uses up
    // the 200ms.
    auto read = c.fill(7, clock::now() + 200ms);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Cause, r.Read) << read->Text;
    // After an orderly close the next write may still succeed, so a write is expected to fail only
    // after the reset.
    if (!r.Write) continue;
    auto write = c.write_all(request, clock::now() + 1s);
    ASSERT_TRUE(write);
    EXPECT_EQ(write->Cause, *r.Write) << write->Text;
  }
}

}  // namespace
}  // namespace fieldpoll::net
