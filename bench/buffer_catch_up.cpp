// The store buffer: a backlog of points kept while the sink answered 503, then sent once
// it answers again. Reports how long the catch-up took (the one send_point that sends
// the backlog and the new point), what a kept point cost in resident memory against its
// line's length, and the resident memory before the outage and after the catch-up.
// Usage: bench_buffer_catch_up --port N [--points 10000]
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench_loop.h"
#include "bench_point.h"
#include "store/line_protocol.h"
#include "store/point.h"
#include "store/write_api.h"

namespace {

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:" && status >> value) return value;
    status.ignore(4096, '\n');
  }
  return -1;
}

// A GET to the sink's control paths; the answer's body, "" on failure.
std::string control(const std::string& base, const char* path) {
  std::string body;
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, (base + path).c_str());
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* user) {
        static_cast<std::string*>(user)->append(data, size * count);
        return size * count;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  if (curl_easy_perform(curl) != CURLE_OK) body.clear();
  curl_easy_cleanup(curl);
  return body;
}

fieldpoll::point meter_point(const std::vector<std::string>& names, std::int64_t i) {
  fieldpoll::point p = fieldpoll::make_point(fieldpoll::bench::point_measurement, fieldpoll::bench::point_fields);
  for (int f = 0; f < fieldpoll::bench::point_fields; ++f) {
    fieldpoll::add_field(p, names[static_cast<std::size_t>(f)], fieldpoll::bench::point_field_value(f));
  }
  fieldpoll::set_point_time(p, fieldpoll::bench::point_time_ns + i * 1000000000);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  fieldpoll::bench::options opts(argc, argv);
  const auto backlog = static_cast<std::int64_t>(opts.integer("--points", 10000));
  const std::string base = "http://127.0.0.1:" + std::to_string(opts.integer("--port", 0));
  fieldpoll::init_store_client();
  fieldpoll::write_api writer(fieldpoll::make_db_client(base, fieldpoll::bench::write_token), "vantor", "home",
                              fieldpoll::default_request_limit, static_cast<std::size_t>(backlog));
  std::vector<std::string> names;
  for (int i = 0; i < fieldpoll::bench::point_fields; ++i) names.push_back(fieldpoll::bench::point_field_name(i));

  // Warm: the connection, libcurl's buffers and the allocator as in steady writing.
  std::int64_t i = 0;
  for (; i < 1000; ++i) {
    if (!writer.send_point(meter_point(names, i)).ok()) {
      std::fprintf(stderr, "the sink refused a write before the outage\n");
      return 1;
    }
  }
  const long lines_before = std::stol("0" + control(base, "/lines"));
  const long before_kib = resident_kib();

  control(base, "/down");
  // A kept point's cost is taken over the second half of the backlog, after whatever the
  // failing writes themselves first touched.
  std::size_t line_bytes = 0;
  long half_kib = 0;
  for (std::int64_t n = 0; n < backlog; ++n, ++i) {
    if (n == backlog / 2) half_kib = resident_kib();
    const fieldpoll::point p = meter_point(names, i);
    line_bytes += fieldpoll::encode_line(p).value().size();
    if (writer.send_point(p).ok()) {
      std::fprintf(stderr, "a write succeeded while the sink was down\n");
      return 1;
    }
  }
  const long full_kib = resident_kib();
  if (writer.buffered_points() != static_cast<std::size_t>(backlog)) {
    std::fprintf(stderr, "%zu points kept of %lld\n", writer.buffered_points(), static_cast<long long>(backlog));
    return 1;
  }

  control(base, "/up");
  const auto start = std::chrono::steady_clock::now();
  const auto sent = writer.send_point(meter_point(names, i));
  const double catch_up_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const long lines_after = std::stol("0" + control(base, "/lines"));
  if (!sent.ok() || writer.buffered_points() != 0 || lines_after - lines_before != backlog + 1) {
    std::fprintf(stderr, "catch-up incomplete: %s, %zu left, %ld lines arrived\n",
                 sent.ok() ? "sent" : sent.failure().text().c_str(), writer.buffered_points(),
                 lines_after - lines_before);
    return 1;
  }
  const long after_kib = resident_kib();
  const double per_point =
      static_cast<double>(full_kib - half_kib) * 1024.0 / static_cast<double>(backlog - backlog / 2);
  const double line = static_cast<double>(line_bytes) / static_cast<double>(backlog);
  std::printf(
      "points=%lld catch_up_ms=%.1f line_bytes=%.1f kept_bytes=%.1f before_kib=%ld full_kib=%ld after_kib=%ld\n",
      static_cast<long long>(backlog), catch_up_ms, line, per_point, before_kib, full_kib, after_kib);
  return 0;
}
