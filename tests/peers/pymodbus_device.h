// A Modbus TCP device written by others: pymodbus serving holding registers on loopback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fieldpoll::test {

// The command line of pymodbus on 127.0.0.1:`port`, serving `values` from address 0 on
// to any unit identifier; for a child_process.
std::vector<std::string> pymodbus_device_argv(int port, const std::vector<std::uint16_t>& values);

}  // namespace fieldpoll::test
