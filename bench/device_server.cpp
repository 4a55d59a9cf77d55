// A fast Modbus TCP device for the benchmarks: answers Read Holding Registers for any
// unit at once, register value = its address (mod 65536); other functions get
// exception 1. One thread, any number of connections. Usage: bench_device_server [--port N]
#include <cstdint>
#include <string>

#include "bench_loop.h"
#include "epoll_server.h"

namespace {

std::uint16_t get_u16(const char* p) {
  return static_cast<std::uint16_t>((static_cast<std::uint8_t>(p[0]) << 8) |
                                    static_cast<std::uint8_t>(p[1]));
}

void put_u16(std::string& s, std::uint32_t v) {
  s.push_back(static_cast<char>((v >> 8) & 0xff));
  s.push_back(static_cast<char>(v & 0xff));
}

// Appends the answer to the complete frame `in` of `size` bytes.
void answer(const char* in, std::size_t size, std::string& out) {
  const std::uint8_t function = static_cast<std::uint8_t>(in[7]);
  const std::uint16_t address = size == 12 ? get_u16(in + 8) : 0;
  const std::uint16_t quantity = size == 12 ? get_u16(in + 10) : 0;
  std::uint8_t exception = 0;
  if (function != 3) {
    exception = 1;
  } else if (size != 12 || quantity == 0 || quantity > 125) {
    exception = 3;
  } else if (address + quantity > 0x10000) {
    exception = 2;
  }
  out.append(in, 4);  // transaction and protocol identifiers
  if (exception != 0) {
    put_u16(out, 3);
    out.push_back(in[6]);
    out.push_back(static_cast<char>(function | 0x80));
    out.push_back(static_cast<char>(exception));
    return;
  }
  put_u16(out, 3u + 2u * quantity);
  out.push_back(in[6]);
  out.push_back(3);
  out.push_back(static_cast<char>(2 * quantity));
  for (std::uint32_t i = 0; i < quantity; ++i) put_u16(out, address + i);
}

}  // namespace

int main(int argc, char** argv) {
  fieldpoll::bench::options opts(argc, argv);
  int fd = fieldpoll::bench::listen_loopback(static_cast<std::uint16_t>(opts.integer("--port", 0)));
  fieldpoll::bench::serve(fd, [](fieldpoll::bench::connection& conn) {
    std::size_t used = 0;
    while (conn.In.size() - used >= 7) {
      const std::uint16_t length = get_u16(conn.In.data() + used + 4);
      if (length < 2 || length > 254) return false;
      const std::size_t size = 6u + length;
      if (conn.In.size() - used < size) break;
      answer(conn.In.data() + used, size, conn.Out);
      used += size;
    }
    conn.In.erase(0, used);
    return true;
  });
}
