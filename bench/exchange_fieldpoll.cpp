// fieldpoll's Modbus client in the same exchange loop as the raw and libmodbus ones.
// Usage: bench_exchange_fieldpoll --port N --quantity Q [--address A] (--seconds S | --count N)
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench_loop.h"
#include "modbus/modbus_client.h"

int main(int argc, char** argv) {
  fieldpoll::bench::options opts(argc, argv);
  const auto quantity = static_cast<std::uint16_t>(opts.integer("--quantity", 1));
  const auto address = static_cast<std::uint16_t>(opts.integer("--address", 0));
  fieldpoll::modbus::modbus_client client("tcp://127.0.0.1:" + std::to_string(opts.integer("--port", 0)));
  client.set_unit_id(85);
  if (const auto opened = client.open(); !opened) {
    std::fprintf(stderr, "open: %s\n", opened.failure().text().c_str());
    return 1;
  }
  return fieldpoll::bench::report_loop(fieldpoll::bench::limit_from(opts), [&] {
    auto values = client.read_holding_registers(address, quantity);
    if (values && values.value().size() == quantity) return true;
    std::fprintf(stderr, "read: %s\n", values ? "short answer" : values.failure().text().c_str());
    return false;
  });
}
