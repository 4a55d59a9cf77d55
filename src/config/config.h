// The records of the configuration file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace fieldpoll {

// Tags of the points, by key (byte for byte); a key given twice keeps its later value.
using tag_set = std::map<std::string, std::string>;

// One holding-register reading of a device. (`register` itself is a C++ keyword.)
struct register_ {
  std::string Name;
  std::string Type;
  std::int64_t Address = 0;
  std::int64_t Quantity = 0;
  float Factor = 0.0f;
  std::string Unit;
  bool operator==(const register_&) const = default;
};

struct mod_bus {
  std::string Protocol;
  std::int64_t BaudRate = 0;
  std::int64_t SlaveAddress = 0;
  std::string Host;
  std::int64_t Port = 0;
  bool operator==(const mod_bus&) const = default;
};

struct device {
  std::string Name;
  std::string Type;
  mod_bus Modbus;
  std::vector<register_> Registers;
  tag_set Tags;  // its own, over the configuration's (merged when the file is loaded)
  bool operator==(const device&) const = default;
};

struct config {
  std::int64_t SampleRate = 0;
  std::string InfluxdbHost;
  std::int64_t InfluxdbPort = 0;
  std::string InfluxdbToken;
  std::vector<device> Devices;
  std::string InfluxdbOrg = "vantor";  // absent: the organisation and bucket written to before
  std::string InfluxdbBucket = "home";
  tag_set Tags;  // on every point
  bool operator==(const config&) const = default;
};

}  // namespace fieldpoll
