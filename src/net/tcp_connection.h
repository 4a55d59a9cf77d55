// One TCP connection to a device: the dial with its time limit, and writes and
// buffered reads under a per-exchange deadline.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/resolver.h"

namespace fieldpoll::net {

// Why a read or write failed. A time-out is the deadline passing or the system
// reporting one (EAGAIN from the socket's timeout, ETIMEDOUT); Text is the error's
// full text ("read tcp L->R: read: connection reset by peer", "EOF"); Cause its kind
// (timed_out, end_of_stream, or the system error's: reset, broken_pipe, ...).
struct io_failure {
  enum class kind { timeout, end_of_stream, system };
  kind Kind = kind::system;
  std::string Text;
  error_kind Cause = error_kind::other;
};
using io_status = std::optional<io_failure>;

class tcp_connection {
 public:
  // Big enough for the largest Modbus TCP frame and the start of the next one.
  static constexpr std::size_t buffer_size = 512;

  // Takes a connected, blocking socket whose send and receive timeouts are `io_timeout`.
  tcp_connection(int fd, std::string local, std::string remote, std::chrono::nanoseconds io_timeout);
  ~tcp_connection();
  tcp_connection(tcp_connection&& other) noexcept;
  tcp_connection& operator=(tcp_connection&&) = delete;
  tcp_connection(const tcp_connection&) = delete;
  tcp_connection& operator=(const tcp_connection&) = delete;

  const std::string& local_address() const { return local_; }
  const std::string& remote_address() const { return remote_; }
  int native_handle() const { return fd_; }

  // Sends all of `bytes`, giving up at `deadline`. Never raises SIGPIPE.
  io_status write_all(std::span<const std::uint8_t> bytes, clock::time_point deadline);

  // Reads until at least `count` (at most buffer_size) bytes are unread, giving up at
  // `deadline`. Bytes read past them stay unread, as if still in the stream.
  io_status fill(std::size_t count, clock::time_point deadline);
  std::span<const std::uint8_t> unread() const {
    return {buffer_.data() + begin_, end_ - begin_};
  }
  void consume(std::size_t count) { begin_ += count; }
  void discard_unread() { begin_ = end_ = 0; }

  // Closes the socket; the platform's error, if any.
  status close();

 private:
  // Shortens a socket timeout to what is left of the deadline when the one in force
  // would overrun it by more than a millisecond, or lengthens it after it woke a call
  // before the deadline. So an exchange whose answer comes in one read costs no extra
  // system call, and the timeout is set once per connection in the usual case.
  io_status fit_timeout(int option, std::chrono::nanoseconds& in_force,
                        clock::time_point deadline, bool woke_early, std::string_view op);
  std::string io_error(std::string_view op, std::string_view cause) const;
  // A failed send or recv: ETIMEDOUT is a time-out, any other errno the system's error.
  io_failure system_failure(const char* op, int err) const;

  int fd_ = -1;
  std::string local_;
  std::string remote_;
  std::chrono::nanoseconds receive_timeout_;
  std::chrono::nanoseconds send_timeout_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::array<std::uint8_t, buffer_size> buffer_;
};

// Connects to `address` ("host:port", "[ipv6]:port"), resolution included, within
// `limit`; every resolved address is tried in order, each with an even share of the
// time left (at least 2 s where there is that much). The connection has Nagle's
// algorithm off, keep-alive probes after 15 s idle, every 15 s, 9 of them, and send and
// receive timeouts of `io_timeout`. Errors read "dial tcp <address>: <cause>" or
// "dial tcp: <cause>"; for several failed addresses, the first address's error.
result<tcp_connection> dial_tcp(std::string_view address, std::chrono::nanoseconds limit,
                                std::chrono::nanoseconds io_timeout);

}  // namespace fieldpoll::net
