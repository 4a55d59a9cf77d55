/*
 * Fills a point in steps: make_point takes the measurement, add_field the values, and
 * set_point_time the optional time, with clock times reduced to nanoseconds.
 */
#include "store/point.h"

#include <utility>

namespace fieldpoll {

point make_point(std::string measurement, std::size_t expected_fields) {
  point p;
  p.Measurement = std::move(measurement);
  p.Fields.reserve(expected_fields);
  return p;
}

void add_field(point& p, std::string_view name, double value) {
  // A linear search keeps names unique and leaves the insertion order as it was.
  for (field& f : p.Fields) {
    if (f.Name == name) {
      f.Value = value;
      return;
    }
  }
  p.Fields.push_back(field{std::string(name), value});
}

void set_point_time(point& p, std::chrono::system_clock::time_point time) {
  const auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch());
  set_point_time(p, static_cast<std::int64_t>(since_epoch.count()));
}

void set_point_time(point& p, std::int64_t nanoseconds_since_epoch) { p.TimeNs = nanoseconds_since_epoch; }

}  // namespace fieldpoll
