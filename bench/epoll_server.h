// A one-thread epoll TCP server on the loopback address for the benchmark peers: it
// reads what a connection sends, lets a protocol handler turn complete requests into
// answers, and writes them back. One read and one write per request in the usual case.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace fieldpoll::bench {

// Listens on 127.0.0.1:`port` (0: any free port) and prints "port N" on standard
// output, so that the script that started the server knows where to connect.
inline int listen_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, 1024) != 0) {
    std::perror("listen");
    std::exit(1);
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::printf("port %u\n", static_cast<unsigned>(ntohs(addr.sin_port)));
  std::fflush(stdout);
  return fd;
}

struct connection {
  std::string In;   // received bytes not yet consumed by the handler
  std::string Out;  // answers the socket has not taken yet
  bool WaitsForRoom = false;  // registered for EPOLLOUT
};

// Serves for ever. `handle(connection&)` consumes complete requests from In and appends
// their answers to Out; it returns false to close the connection.
template <class Handler>
[[noreturn]] void serve(int listen_fd, Handler handle) {
  int ep = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = listen_fd;
  ::epoll_ctl(ep, EPOLL_CTL_ADD, listen_fd, &ev);
  std::map<int, connection> connections;
  auto drop = [&](int fd) {
    ::epoll_ctl(ep, EPOLL_CTL_DEL, fd, nullptr);
    ::close(fd);
    connections.erase(fd);
  };
  epoll_event events[64];
  char buffer[65536];
  for (;;) {
    int n = ::epoll_wait(ep, events, 64, -1);
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listen_fd) {
        for (;;) {
          int c = ::accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
          if (c < 0) break;
          int one = 1;
          ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
          epoll_event cev{};
          cev.events = EPOLLIN;
          cev.data.fd = c;
          ::epoll_ctl(ep, EPOLL_CTL_ADD, c, &cev);
          connections[c];
        }
        continue;
      }
      auto it = connections.find(fd);
      if (it == connections.end()) continue;
      connection& conn = it->second;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
          drop(fd);
          continue;
        }
        if (got > 0) conn.In.append(buffer, static_cast<std::size_t>(got));
        if (!handle(conn)) {
          drop(fd);
          continue;
        }
      }
      if (!conn.Out.empty()) {
        ssize_t put = ::write(fd, conn.Out.data(), conn.Out.size());
        if (put < 0 && errno != EAGAIN && errno != EINTR) {
          drop(fd);
          continue;
        }
        if (put > 0) conn.Out.erase(0, static_cast<std::size_t>(put));
      }
      // Wait for room in the socket only while an answer is still pending.
      if (conn.Out.empty() == conn.WaitsForRoom) {
        conn.WaitsForRoom = !conn.Out.empty();
        epoll_event cev{};
        cev.events = EPOLLIN | (conn.WaitsForRoom ? static_cast<std::uint32_t>(EPOLLOUT) : 0u);
        cev.data.fd = fd;
        ::epoll_ctl(ep, EPOLL_CTL_MOD, fd, &cev);
      }
    }
  }
}

}  // namespace fieldpoll::bench
