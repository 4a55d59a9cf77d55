/*
 * Opens the listening socket and runs a level-triggered epoll loop over it and its non-blocking
 * connections. Bytes received collect in a connection's In, complete frames are answered into Out,
 * and flush sends Out and then chooses which events to wait for next. The backlog in Out thereby
 * decides whether more input is read. A connection that ends or fails goes through
 * close_connection, which also resumes accepting if descriptors had run out.
 */
#include "sim/sim_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "modbus/modbus_frame.h"
#include "net/resolver.h"
#include "sim/request_answer.h"

namespace fieldpoll::sim {
namespace {

// Above this many unsent bytes a connection is not read until its peer takes them, so
// that a client that sends without reading cannot make the simulator grow.
constexpr std::size_t max_pending_output = 64 * 1024;

error system_error(const std::string& what, int code) {
  return error(what + ": " + std::strerror(code));
}

// A non-blocking socket listening on `addr`, or -1 with errno set and `failed_call` naming
// the call that failed. A dual-stack IPv6 socket takes IPv4 connections too.
int open_listener(const sockaddr* addr, socklen_t len, bool dual_stack, std::string& failed_call) {
  const int fd = socket(addr->sa_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    failed_call = "socket";
    return -1;
  }
  const int on = 1, off = 0;
  // Lets a restarted simulator bind its port while connections of the previous run are still in
  // TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Cleared explicitly because the system default may restrict an IPv6 socket to IPv6. It has to
  // happen before bind.
  if (dual_stack && setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off) != 0) {
    failed_call = "setsockopt IPV6_V6ONLY";
  } else if (bind(fd, addr, len) != 0) {
    failed_call = "bind";
  } else if (::listen(fd, SOMAXCONN) != 0) {
    failed_call = "listen";
  } else {
    return fd;
  }
  // close may overwrite errno, and callers build their error text from it.
  const int code = errno;
  ::close(fd);
  errno = code;
  return -1;
}

// Every local address: one IPv6 socket that also takes IPv4, or IPv4 alone on a system
// without IPv6.
result<int> listen_everywhere(std::uint16_t port, const std::string& where) {
  std::string failed_call;
  sockaddr_in6 any6{};
  any6.sin6_family = AF_INET6;
  any6.sin6_port = htons(port);
  any6.sin6_addr = in6addr_any;
  int fd = open_listener(reinterpret_cast<const sockaddr*>(&any6), sizeof any6, true, failed_call);
  if (fd >= 0) return fd;
  // Only these two errors mean that IPv6 is absent. Others, such as a port in use, are reported at
  // once instead of trying IPv4.
  if (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL) return system_error(where + ": " + failed_call, errno);
  sockaddr_in any4{};
  any4.sin_family = AF_INET;
  any4.sin_port = htons(port);
  any4.sin_addr.s_addr = htonl(INADDR_ANY);
  fd = open_listener(reinterpret_cast<const sockaddr*>(&any4), sizeof any4, false, failed_call);
  if (fd < 0) return system_error(where + ": " + failed_call, errno);
  return fd;
}

result<int> bind_and_listen(const std::string& host, std::uint16_t port) {
  // An IPv6 address gets its brackets back, so "::1" and 1502 read as "[::1]:1502".
  const std::string where = "listen on " + (host.find(':') != std::string::npos ? "[" + host + "]" : host) +
                            ":" + std::to_string(port);
  if (host.empty()) return listen_everywhere(port, where);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found)) {
    return error(where + ": " + gai_strerror(rc));
  }
  int last_errno = 0;
  std::string last_call;
  int fd = -1;
  // A name may resolve to several addresses: the first that can be listened on wins, and if none
  // can, the error describes the last attempt.
  for (addrinfo* ai = found; ai != nullptr && fd < 0; ai = ai->ai_next) {
    fd = open_listener(ai->ai_addr, ai->ai_addrlen, false, last_call);
    // Saved here because freeaddrinfo runs before the error text is built and may change errno.
    if (fd < 0) last_errno = errno;
  }
  freeaddrinfo(found);
  if (fd < 0) return system_error(where + ": " + last_call, last_errno);
  return fd;
}

}  // namespace

result<std::unique_ptr<sim_server>> sim_server::listen(const std::string& host, std::uint16_t port,
                                                      live_registers& registers,
                                                      std::optional<std::uint8_t> unit_id) {
  auto fd = bind_and_listen(host, port);
  if (!fd) return fd.failure();
  const int epoll_fd = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd.value();
  // Until the sim_server exists nothing else owns the two descriptors, so a failure here has to
  // close them. From then on the destructor does.
  if (epoll_fd < 0 || epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd.value(), &ev) != 0) {
    const int code = errno;
    ::close(fd.value());
    if (epoll_fd >= 0) ::close(epoll_fd);
    return system_error("epoll", code);
  }
  return std::unique_ptr<sim_server>(new sim_server(fd.value(), epoll_fd, registers, unit_id));
}

sim_server::sim_server(int listen_fd, int epoll_fd, live_registers& registers,
                       std::optional<std::uint8_t> unit_id)
    : listen_fd_(listen_fd), epoll_fd_(epoll_fd), registers_(registers), unit_id_(unit_id) {}

sim_server::~sim_server() {
  for (const auto& [fd, c] : connections_) ::close(fd);
  ::close(epoll_fd_);
  ::close(listen_fd_);
}

std::string sim_server::local_address() const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  // Asks the socket rather than remembering the argument, since port 0 becomes a real port only at
  // bind.
  if (getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return "?";
  return net::address_text(reinterpret_cast<const sockaddr*>(&addr));
}

status sim_server::run() {
  epoll_event events[64];
  for (;;) {
    const int n = epoll_wait(epoll_fd_, events, 64, -1);
    if (n < 0) {
      // A signal that interrupts the wait is no failure of the loop.
      if (errno == EINTR) continue;
      return system_error("epoll_wait", errno);
    }
    for (int i = 0; i < n; ++i) {
      if (events[i].data.fd == listen_fd_) {
        accept_all();
      } else {
        on_event(events[i].data.fd, events[i].events);
      }
    }
  }
}

void sim_server::accept_all() {
  // Takes all the waiting connections in one wake-up; the non-blocking listener ends the loop with
  // EAGAIN.
  for (;;) {
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EMFILE || errno == ENFILE) {
        // Level-triggered, the listener would wake the loop again at once: stop
        // watching it until a connection ends and frees a descriptor.
        epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, listen_fd_, nullptr);
        accept_paused_ = true;
        std::fprintf(stderr, "fieldpoll-sim: %s; new connections wait\n", std::strerror(errno));
      }
      return;  // EAGAIN, or a connection that ended before it was taken
    }
    const int on = 1;
    // Answers are small, and without this Nagle's algorithm could hold one back until the client
    // acknowledges the one before.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &ev) != 0) {
      ::close(fd);
      continue;
    }
    // Must match the mask just given to epoll, because flush calls epoll_ctl only when the wanted
    // mask differs from this one.
    connections_[fd].Events = EPOLLIN;
  }
}

void sim_server::on_event(int fd, std::uint32_t events) {
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  connection& c = it->second;
  // epoll reports EPOLLHUP and EPOLLERR even when only EPOLLOUT is watched; recv then yields the
  // end of the stream or the error. One read per event is enough, as epoll reports the descriptor
  // again while bytes remain.
  if (events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
    std::uint8_t buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      // This destroys the connection that c refers to, hence the return right after it.
      close_connection(fd);
      return;
    }
    if (got > 0) {
      c.In.insert(c.In.end(), buffer, buffer + got);
      if (!answer_frames(c)) {
        close_connection(fd);
        return;
      }
    }
  }
  // Runs after input as well as on EPOLLOUT, so new answers go out without waiting for another
  // event.
  if (!flush(fd, c)) close_connection(fd);
}

// Answers every complete frame in the input; false when the stream cannot be followed.
bool sim_server::answer_frames(connection& c) {
  // Taken once, so all frames answered in this pass see the same time.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  // Counts the bytes of finished frames, which are erased together at the end. With 30 bytes
  // holding two 12-byte requests, used reaches 24 and the last 6, too few for a header, stay for
  // the next read.
  std::size_t used = 0;
  while (c.In.size() - used >= modbus::header_size) {
    const std::span<const std::uint8_t> rest(c.In.data() + used, c.In.size() - used);
    const auto size = modbus::frame_size(modbus::decode_header(rest));
    if (!size) return false;  // a length no frame can have: the next frame's start is lost
    if (rest.size() < *size) break;
    if (auto answer = answer_frame(rest.first(*size), registers_, unit_id_, seconds)) {
      c.Out.insert(c.Out.end(), answer->begin(), answer->end());
    }
    used += *size;
  }
  c.In.erase(c.In.begin(), c.In.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

// Sends what the socket takes and adjusts what epoll watches; false on a broken socket.
bool sim_server::flush(int fd, connection& c) {
  std::size_t sent = 0;
  while (sent < c.Out.size()) {
    const ssize_t n = send(fd, c.Out.data() + sent, c.Out.size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      // The socket is full or the call was interrupted: what is left stays in Out, and EPOLLOUT
      // below brings the loop back to it.
      if (errno == EAGAIN || errno == EINTR) break;
      return false;
    }
    sent += static_cast<std::size_t>(n);
  }
  c.Out.erase(c.Out.begin(), c.Out.begin() + static_cast<std::ptrdiff_t>(sent));

  std::uint32_t wanted = 0;
  // With 70000 bytes unsent only EPOLLOUT is watched; once fewer than 65536 remain, reading
  // resumes. EPOLLOUT is dropped when Out is empty, since a writable socket would otherwise wake
  // the loop constantly.
  if (c.Out.size() < max_pending_output) wanted |= EPOLLIN;
  if (!c.Out.empty()) wanted |= EPOLLOUT;
  if (wanted != c.Events) {
    epoll_event ev{};
    ev.events = wanted;
    ev.data.fd = fd;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, fd, &ev) != 0) return false;
    c.Events = wanted;
  }
  return true;
}

void sim_server::close_connection(int fd) {
  epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, fd, nullptr);
  ::close(fd);
  connections_.erase(fd);
  // The close above has freed a descriptor, so the listener can be watched again. If adding it
  // fails, the flag stays set and the next close retries.
  if (accept_paused_) {
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = listen_fd_;
    if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, listen_fd_, &ev) == 0) accept_paused_ = false;
  }
}

}  // namespace fieldpoll::sim
