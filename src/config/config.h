// The records of the configuration file.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fieldpoll {

// Tags of the points, by key (byte for byte); a key given twice keeps its later value.
using tag_set = std::map<std::string, std::string>;

// One reading of a device: one or more registers, or one bit. (`register` itself is a
// C++ keyword.) The fields after Unit are opt-in: absent, the register reads as before.
struct register_ {
  std::string Name;
  std::string Type;
  std::int64_t Address = 0;
  std::int64_t Quantity = 0;
  float Factor = 0.0f;
  std::string Unit;
  std::string Table{};                   // "holding" (or empty), "input", "coil", "discrete_input"
  std::string Format{};                  // empty: quantity 1 or 2 through a 32-bit float
  std::string ByteOrder{};               // empty: the device's, else ABCD (AB for 16 bits)
  std::optional<double> FactorDouble{};  // `factor` read as a double; none when absent
  bool operator==(const register_&) const = default;
};

struct mod_bus {
  std::string Protocol;
  std::int64_t BaudRate = 0;
  std::int64_t SlaveAddress = 0;
  std::string Host;
  std::int64_t Port = 0;
  std::optional<std::int64_t> UnitId{};  // none: 85
  bool operator==(const mod_bus&) const = default;
};

struct device {
  std::string Name;
  std::string Type;
  mod_bus Modbus;
  std::vector<register_> Registers;
  std::string ByteOrder{};  // the default of its registers with a format
  bool GroupReads = false;  // adjacent registers of one table in one request
  tag_set Tags;             // its own, over the configuration's (merged when the file is loaded)
  bool operator==(const device&) const = default;
};

struct config {
  std::int64_t SampleRate = 0;
  std::string InfluxdbHost;
  std::int64_t InfluxdbPort = 0;
  std::string InfluxdbToken;
  std::int64_t BufferPoints = 0;  // points kept while the store is away; 0: none
  std::vector<device> Devices;
  std::string InfluxdbOrg = "vantor";  // absent: the organisation and bucket written to before
  std::string InfluxdbBucket = "home";
  tag_set Tags;  // on every point
  bool operator==(const config&) const = default;
};

}  // namespace fieldpoll
