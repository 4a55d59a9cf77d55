// fieldpoll's writer in the same loop as the bare libcurl one: each turn builds the
// point as the poll cycle does (name, 20 fields, time) and sends it with send_point.
// Usage: bench_write_fieldpoll --port N (--seconds S | --count N)
#include <cstdio>
#include <string>
#include <vector>

#include "bench_loop.h"
#include "bench_point.h"
#include "store/point.h"
#include "store/write_api.h"

int main(int argc, char** argv) {
  fieldpoll::bench::options opts(argc, argv);
  fieldpoll::db_client db = fieldpoll::make_db_client(
      "http://127.0.0.1:" + std::to_string(opts.integer("--port", 0)),
      fieldpoll::bench::write_token);
  fieldpoll::write_api writer = fieldpoll::open_write_api(db, "vantor", "home");
  std::vector<std::string> names;
  for (int i = 0; i < fieldpoll::bench::point_fields; ++i) {
    names.push_back(fieldpoll::bench::point_field_name(i));
  }
  return fieldpoll::bench::report_loop(fieldpoll::bench::limit_from(opts), [&] {
    fieldpoll::point p = fieldpoll::make_point(fieldpoll::bench::point_measurement, fieldpoll::bench::point_fields);
    for (int i = 0; i < fieldpoll::bench::point_fields; ++i) {
      fieldpoll::add_field(p, names[static_cast<std::size_t>(i)],
                           fieldpoll::bench::point_field_value(i));
    }
    fieldpoll::set_point_time(p, fieldpoll::bench::point_time_ns);
    const auto sent = writer.send_point(p);
    if (sent) return true;
    std::fprintf(stderr, "send_point: %s\n", sent.failure().text().c_str());
    return false;
  });
}
