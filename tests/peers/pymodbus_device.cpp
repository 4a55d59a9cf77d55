/*
 * Builds the command lines that start a Python Modbus device for the tests and parses what it
 * prints. Plain register values travel as hex arguments; typed values go into a JSON file that
 * groups them by unit. The printed lines come back as words and a value, to check decoding against
 * Python's.
 */
#include "peers/pymodbus_device.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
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

std::vector<std::string> pymodbus_values_argv(int port, const std::vector<packed_value>& values,
                                              const std::string& values_file) {
  std::map<int, std::string> units;
  for (const packed_value& v : values) {
    // The strings go into the JSON unescaped, so none may need escaping, and Value has to be valid
    // JSON itself.
    std::string entry =
        R"({"table": ")" + v.Table + R"(", "address": )" + std::to_string(v.Address) + R"(, "value": )" + v.Value;
    if (!v.Format.empty()) entry += R"(, "format": ")" + v.Format + "\"";
    if (!v.ByteOrder.empty()) entry += R"(, "byte_order": ")" + v.ByteOrder + "\"";
    std::string& list = units[v.Unit];
    list += (list.empty() ? "" : ", ") + entry + "}";
  }
  std::string json;
  for (const auto& [unit, list] : units) {
    json += (json.empty() ? "{" : ", ") + ("\"" + std::to_string(unit) + "\": [" + list + "]");
  }
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // caller has the command line. No values give {}.
  std::ofstream(values_file) << (json.empty() ? "{" : json) << "}\n";
  return {"/usr/bin/python3", FIELDPOLL_SOURCE_DIR "/tests/peers/pymodbus_device.py", std::to_string(port), "--values",
          values_file};
}

std::vector<served_value> parse_served_values(const std::string& standard_output) {
  std::vector<served_value> out;
  std::istringstream lines(standard_output);
  std::string line;
  while (std::getline(lines, line)) {
    // "85 holding 4 0102 = 258" gives unit 85, address 4, one word 0x0102 and the value "258".
    const std::size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    std::istringstream words(line.substr(0, equals));
    served_value v;
    words >> v.Unit >> v.Table >> v.Address;
    std::string hex;
    while (words >> hex) v.Words.push_back(static_cast<std::uint16_t>(std::stoul(hex, nullptr, 16)));
    v.Value = line.substr(equals + 3);
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace fieldpoll::test
