// The physical limit of a Modbus exchange: the 12-byte Read Holding Registers request
// and the exact-length answer over a plain TCP_NODELAY socket, three system calls per
// exchange (write, read header, read rest) and nothing else.
// Usage: bench_exchange_raw --port N --quantity Q [--address A] (--seconds S | --count N)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "bench_loop.h"

namespace {

bool read_exact(int fd, std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    ssize_t got = ::read(fd, p, n);
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  fieldpoll::bench::options opts(argc, argv);
  const auto port = static_cast<std::uint16_t>(opts.integer("--port", 0));
  const auto quantity = static_cast<std::uint16_t>(opts.integer("--quantity", 1));
  const auto address = static_cast<std::uint16_t>(opts.integer("--address", 0));
  const int fd = connect_loopback(port);
  if (fd < 0) {
    std::perror("connect");
    return 1;
  }
  std::uint16_t transaction = 0;
  std::uint8_t answer[260];
  return fieldpoll::bench::report_loop(fieldpoll::bench::limit_from(opts), [&] {
    ++transaction;
    const std::uint8_t request[12] = {
        static_cast<std::uint8_t>(transaction >> 8), static_cast<std::uint8_t>(transaction),
        0, 0, 0, 6, 85, 3,
        static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address),
        static_cast<std::uint8_t>(quantity >> 8), static_cast<std::uint8_t>(quantity)};
    if (::write(fd, request, sizeof request) != static_cast<ssize_t>(sizeof request)) return false;
    if (!read_exact(fd, answer, 7)) return false;
    const std::size_t length = static_cast<std::size_t>((answer[4] << 8) | answer[5]);
    if (length < 2 || length > 254 || !read_exact(fd, answer + 7, length - 1)) return false;
    return answer[0] == request[0] && answer[1] == request[1] && answer[7] == 3 &&
           answer[8] == 2 * quantity;
  });
}
