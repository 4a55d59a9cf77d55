// A Modbus TCP device written by others for the tests: libmodbus's own server, serving the
// four tables from address 0 to 99 to any unit identifier, one connection after another.
// Usage: fieldpoll-libmodbus-device PORT. Prints "listening" once it listens.
#include <modbus/modbus.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "peers/libmodbus_values.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fieldpoll-libmodbus-device PORT\n");
    return 2;
  }
  modbus_t* ctx = modbus_new_tcp("127.0.0.1", std::atoi(argv[1]));
  modbus_mapping_t* map = modbus_mapping_new(fieldpoll::test::libmodbus_size, fieldpoll::test::libmodbus_size,
                                             fieldpoll::test::libmodbus_size, fieldpoll::test::libmodbus_size);
  if (ctx == nullptr || map == nullptr) return 1;
  for (int a = 0; a < fieldpoll::test::libmodbus_size; ++a) {
    const auto at = static_cast<std::uint16_t>(a);
    map->tab_bits[a] = static_cast<std::uint8_t>(fieldpoll::test::libmodbus_coil(at));
    map->tab_input_bits[a] = static_cast<std::uint8_t>(fieldpoll::test::libmodbus_discrete_input(at));
    map->tab_registers[a] = fieldpoll::test::libmodbus_holding(at);
    map->tab_input_registers[a] = fieldpoll::test::libmodbus_input(at);
  }
  int listener = modbus_tcp_listen(ctx, 1);
  if (listener < 0) {
    std::fprintf(stderr, "listen: %s\n", modbus_strerror(errno));
    return 1;
  }
  std::printf("listening\n");
  std::fflush(stdout);
  for (;;) {
    if (modbus_tcp_accept(ctx, &listener) < 0) continue;
    for (;;) {
      std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
      const int rc = modbus_receive(ctx, query);
      if (rc > 0) {
        modbus_reply(ctx, query, rc, map);
      } else if (rc < 0) {
        break;  // the client went away: take the next one
      }
    }
    ::close(modbus_get_socket(ctx));
  }
}
