// The same exchange loop written with libmodbus, the library a C user would pick.
// Usage: bench_exchange_libmodbus --port N --quantity Q [--address A] (--seconds S | --count N)
#include <modbus.h>

#include <cstdint>
#include <cstdio>

#include "bench_loop.h"

int main(int argc, char** argv) {
  fieldpoll::bench::options opts(argc, argv);
  const auto port = static_cast<int>(opts.integer("--port", 0));
  const auto quantity = static_cast<int>(opts.integer("--quantity", 1));
  const auto address = static_cast<int>(opts.integer("--address", 0));
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
  if (ctx == nullptr || modbus_set_slave(ctx, 85) != 0 || modbus_connect(ctx) != 0) {
    std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
    return 1;
  }
  std::uint16_t values[125];
  return fieldpoll::bench::report_loop(fieldpoll::bench::limit_from(opts), [&] {
    if (modbus_read_registers(ctx, address, quantity, values) == quantity) return true;
    std::fprintf(stderr, "libmodbus: %s\n", modbus_strerror(errno));
    return false;
  });
}
