// The point both write loops send: a 20-field reading of one meter, with values whose
// shortest decimal text is short and exact, so that the bare loop can write the same
// line by hand.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace fieldpoll::bench {

inline constexpr int point_fields = 20;
inline constexpr std::int64_t point_time_ns = 1700000000123456789;
inline const char* const point_measurement = "meter_01";
inline const char* const write_token = "bench-token";

inline std::string point_field_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "field_%02d", i);
  return name;
}

inline float point_field_value(int i) { return 100.25f + 1.5f * static_cast<float>(i); }

// The point's line of line protocol, as the collector's encoder writes it.
inline std::string point_line() {
  std::string line = point_measurement;
  for (int i = 0; i < point_fields; ++i) {
    char value[32];
    std::snprintf(value, sizeof value, "%.2f", static_cast<double>(point_field_value(i)));
    line += i == 0 ? ' ' : ',';
    line += point_field_name(i);
    line += '=';
    line += value;
  }
  return line + " " + std::to_string(point_time_ns) + "\n";
}

}  // namespace fieldpoll::bench
