// A Modbus TCP device written by others: pymodbus serving its tables on loopback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fieldpoll::test {

// The command line of pymodbus on 127.0.0.1:`port`, serving `values` from address 0 on
// to any unit identifier; for a child_process.
std::vector<std::string> pymodbus_device_argv(int port, const std::vector<std::uint16_t>& values);

// One value for pymodbus to pack with Python's struct.
struct packed_value {
  int Unit = 85;
  std::string Table = "holding";  // holding, input, coil, discrete_input
  int Address = 0;
  std::string Format;     // int16 ... float64; empty for coils and discrete inputs
  std::string ByteOrder;  // empty: ABCD (AB)
  std::string Value;      // a JSON number
};

// The command line of pymodbus on 127.0.0.1:`port` serving these values, each unit with
// tables of its own and other units unanswered; `values_file` is where their JSON goes.
std::vector<std::string> pymodbus_values_argv(int port, const std::vector<packed_value>& values,
                                              const std::string& values_file);

// What pymodbus says it serves, one line per value before it listens: the words and the
// value Python's struct reads back from them (its repr).
struct served_value {
  int Unit = 0;
  std::string Table;
  int Address = 0;
  std::vector<std::uint16_t> Words;
  std::string Value;
};
std::vector<served_value> parse_served_values(const std::string& standard_output);

}  // namespace fieldpoll::test
