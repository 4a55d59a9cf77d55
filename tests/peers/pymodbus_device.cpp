/*
 * Builds the argument list that starts the Python device script, with the port in decimal and each
 * register value as four hex digits, so 10 is passed as 000a.
 */
#include "peers/pymodbus_device.h"

#include <cstdio>
#include <string>

namespace fieldpoll::test {

std::vector<std::string> pymodbus_device_argv(int port, const std::vector<std::uint16_t>& values) {
  std::vector<std::string> argv{"/usr/bin/python3", FIELDPOLL_SOURCE_DIR "/tests/peers/pymodbus_device.py",
                                std::to_string(port)};
  for (const std::uint16_t v : values) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04x", v);
    argv.emplace_back(hex);
  }
  return argv;
}

}  // namespace fieldpoll::test
