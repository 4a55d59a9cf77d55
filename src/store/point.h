// One InfluxDB point: a measurement, its tags, its fields in insertion order and a time stamp.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fieldpoll {

struct field {
  std::string Name;
  double Value = 0.0;  // a 32-bit float's value widened exactly, or a reading with a format
};

struct point {
  std::string Measurement;               // unescaped; escaping happens when the line is written
  std::map<std::string, std::string> Tags;  // by key, byte for byte; unescaped like the rest
  std::vector<field> Fields;             // no two with the same name
  std::optional<std::int64_t> TimeNs;    // nanoseconds since the Unix epoch; empty until set
};

// `expected_fields` only reserves room, so that adding them does not move the others.
point make_point(std::string measurement, std::size_t expected_fields = 0);

// Appends the field, or replaces the value of the field of exactly this name in its place.
void add_field(point& p, std::string_view name, double value);

void set_point_time(point& p, std::chrono::system_clock::time_point time);
void set_point_time(point& p, std::int64_t nanoseconds_since_epoch);

}  // namespace fieldpoll
