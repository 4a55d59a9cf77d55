#include "net/tcp_connection.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "net/descriptor_limit.h"
#include "net/host_port.h"
#include "net/net_errors.h"

namespace fieldpoll::net {

namespace {

using std::chrono::nanoseconds;

constexpr nanoseconds timeout_slack = std::chrono::milliseconds(1);
constexpr nanoseconds min_attempt_time = std::chrono::seconds(2);
constexpr int keepalive_idle_s = 15;
constexpr int keepalive_interval_s = 15;
constexpr int keepalive_probes = 9;
// Sent data the device's TCP leaves unacknowledged this long aborts the connection, so
// that a dead path (a router rebooting, a pulled cable, a device gone to another address)
// ends in "broken pipe" (after one more "request timed out", the abort's own report) at a
// following write and the connection is reopened, instead of in
// read time-outs until the kernel stops retransmitting some 15 minutes later. A device
// whose TCP acknowledges but whose program stays silent is not affected.
constexpr int unacknowledged_limit_ms = 10000;

timeval to_timeval(nanoseconds d) {
  // Zero would mean "no timeout": never less than one microsecond.
  const auto us = std::max<std::int64_t>(1, (d.count() + 999) / 1000);
  return timeval{static_cast<time_t>(us / 1'000'000), static_cast<suseconds_t>(us % 1'000'000)};
}

timespec to_timespec(nanoseconds d) {
  const auto ns = std::max<std::int64_t>(0, d.count());
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

int set_int_option(int fd, int level, int name, int value) {
  return setsockopt(fd, level, name, &value, sizeof value);
}

// A socket of the address's family with the device link's TCP settings, connected
// within `deadline`; on failure the cause part of the error text.
result<int> connect_one(const socket_address& target, clock::time_point deadline,
                        nanoseconds io_timeout) {
  const int fd = socket(target.Storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return syscall_error("socket", errno);
  // The last descriptors are kept for the store and the process: a device that would
  // take one is refused as if none were left.
  if (!fits_device_share(fd)) {
    ::close(fd);
    return syscall_error("socket", EMFILE);
  }
  auto fail = [fd](error cause) {
    ::close(fd);
    return cause;
  };
  if (set_int_option(fd, IPPROTO_TCP, TCP_NODELAY, 1) != 0 ||
      set_int_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1) != 0 ||
      set_int_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, keepalive_idle_s) != 0 ||
      set_int_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, keepalive_interval_s) != 0 ||
      set_int_option(fd, IPPROTO_TCP, TCP_KEEPCNT, keepalive_probes) != 0 ||
      set_int_option(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, unacknowledged_limit_ms) != 0) {
    return fail(syscall_error("setsockopt", errno));
  }
  if (::connect(fd, target.get(), target.Size) != 0) {
    if (errno != EINPROGRESS) return fail(syscall_error("connect", errno));
    for (;;) {
      const auto left = deadline - clock::now();
      if (left <= nanoseconds::zero()) return fail(error("i/o timeout", error_kind::timed_out));
      pollfd p{fd, POLLOUT, 0};
      const timespec wait = to_timespec(left);
      const int n = ppoll(&p, 1, &wait, nullptr);
      if (n > 0) break;
      if (n < 0 && errno != EINTR) return fail(syscall_error("poll", errno));
    }
    int err = 0;
    socklen_t size = sizeof err;
    if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &size) != 0) err = errno;
    if (err != 0) return fail(syscall_error("connect", err));
  }
  const int flags = fcntl(fd, F_GETFL);
  const timeval tv = to_timeval(io_timeout);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return fail(syscall_error("fcntl", errno));
  }
  if (setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) {
    return fail(syscall_error("setsockopt", errno));
  }
  return fd;
}

std::string socket_name(int fd, int (*get)(int, sockaddr*, socklen_t*)) {
  socket_address a;
  a.Size = sizeof a.Storage;
  if (get(fd, reinterpret_cast<sockaddr*>(&a.Storage), &a.Size) != 0) return "?";
  return address_text(a.get());
}

}  // namespace

tcp_connection::tcp_connection(int fd, std::string local, std::string remote,
                               nanoseconds io_timeout)
    : fd_(fd),
      local_(std::move(local)),
      remote_(std::move(remote)),
      receive_timeout_(io_timeout),
      send_timeout_(io_timeout) {}

tcp_connection::~tcp_connection() {
  if (fd_ >= 0) ::close(fd_);
}

tcp_connection::tcp_connection(tcp_connection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      local_(std::move(other.local_)),
      remote_(std::move(other.remote_)),
      receive_timeout_(other.receive_timeout_),
      send_timeout_(other.send_timeout_),
      begin_(0),
      end_(other.end_ - other.begin_) {
  std::memcpy(buffer_.data(), other.buffer_.data() + other.begin_, end_);
  other.begin_ = other.end_ = 0;
}

std::string tcp_connection::io_error(std::string_view op, std::string_view cause) const {
  return op_error(op, local_ + "->" + remote_, cause);
}

io_status tcp_connection::fit_timeout(int option, nanoseconds& in_force,
                                      clock::time_point deadline, bool woke_early,
                                      std::string_view op) {
  const nanoseconds left = deadline - clock::now();
  if (left <= nanoseconds::zero()) {
    return io_failure{io_failure::kind::timeout, io_error(op, "i/o timeout"), error_kind::timed_out};
  }
  // A timeout longer than what is left would overrun the deadline; a shorter one only
  // wakes the call early, and is lengthened then.
  if (in_force <= left + timeout_slack && !woke_early) return std::nullopt;
  const timeval tv = to_timeval(left);
  if (setsockopt(fd_, SOL_SOCKET, option, &tv, sizeof tv) != 0) {
    const int err = errno;
    return io_failure{io_failure::kind::system, io_error(op, syscall_cause("setsockopt", err)), errno_kind(err)};
  }
  in_force = left;
  return std::nullopt;
}

io_failure tcp_connection::system_failure(const char* op, int err) const {
  const error_kind cause = errno_kind(err);
  return io_failure{cause == error_kind::timed_out ? io_failure::kind::timeout : io_failure::kind::system,
                    io_error(op, syscall_cause(op, err)), cause};
}

io_status tcp_connection::write_all(std::span<const std::uint8_t> bytes,
                                    clock::time_point deadline) {
  bool woke_early = false;
  while (!bytes.empty()) {
    if (auto f = fit_timeout(SO_SNDTIMEO, send_timeout_, deadline, woke_early, "write")) return f;
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n >= 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(n));
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {  // the socket's timeout: the deadline decides
      woke_early = true;
      continue;
    }
    return system_failure("write", err);
  }
  return std::nullopt;
}

io_status tcp_connection::fill(std::size_t count, clock::time_point deadline) {
  bool woke_early = false;
  while (end_ - begin_ < count) {
    // Unread bytes move to the front, so that one read can take in a whole frame.
    if (begin_ != 0) {
      std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (auto f = fit_timeout(SO_RCVTIMEO, receive_timeout_, deadline, woke_early, "read")) return f;
    const ssize_t n = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return io_failure{io_failure::kind::end_of_stream, "EOF", error_kind::end_of_stream};
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {  // the socket's timeout: the deadline decides
      woke_early = true;
      continue;
    }
    return system_failure("read", err);
  }
  return std::nullopt;
}

status tcp_connection::close() {
  if (fd_ < 0) return {};
  const int rc = ::close(std::exchange(fd_, -1));
  discard_unread();
  if (rc != 0) {
    const int err = errno;
    return error(io_error("close", syscall_cause("close", err)), errno_kind(err));
  }
  return {};
}

result<tcp_connection> dial_tcp(std::string_view address, nanoseconds limit,
                                nanoseconds io_timeout) {
  const clock::time_point deadline = clock::now() + limit;
  auto parts = split_host_port(address);
  if (!parts) return op_failure("dial", "", parts.failure());
  auto port = parse_port(parts.value().Port);
  if (!port) return op_failure("dial", "", port.failure());
  auto targets = resolve_tcp(parts.value().Host, port.value(), deadline);
  if (!targets) return op_failure("dial", "", targets.failure());

  std::optional<error> first_failure;
  const auto& list = targets.value();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string target_text = address_text(list[i].get());
    const nanoseconds left = deadline - clock::now();
    if (left <= nanoseconds::zero()) {
      if (!first_failure) {
        first_failure = error(op_error("dial", target_text, "i/o timeout"), error_kind::timed_out);
      }
      break;
    }
    // An even share of the time left for each address still to try, but not so
    // short that a slow first address cannot make it.
    nanoseconds share = left / static_cast<std::int64_t>(list.size() - i);
    if (share < min_attempt_time) share = std::min(left, min_attempt_time);
    auto fd = connect_one(list[i], clock::now() + share, io_timeout);
    if (fd) {
      return tcp_connection(fd.value(), socket_name(fd.value(), getsockname),
                            socket_name(fd.value(), getpeername), io_timeout);
    }
    if (!first_failure) first_failure = op_failure("dial", target_text, fd.failure());
  }
  if (!first_failure) {
    return error(op_error("dial", "", "lookup " + parts.value().Host + ": no such host"), error_kind::name_not_found);
  }
  return *first_failure;
}

}  // namespace fieldpoll::net
