// A real measurement store for tests: victoria-metrics started on a free loopback port
// with a fresh data folder, stopped and removed again on destruction.
//
//   fieldpoll::test::victoria_metrics store;
//   ASSERT_TRUE(store.ready()) << store.log();
//   ... write to store.url() + "/api/v2/write?..." ...
//   auto series = store.export_all();   // flushes first
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fieldpoll::test {

// One series as /api/v1/export gives it: "MEASUREMENT_FIELD" for an InfluxDB field.
struct exported_series {
  std::string Name;
  std::vector<double> Values;
  std::vector<std::int64_t> TimestampsMs;
};

class victoria_metrics {
 public:
  victoria_metrics();  // starts it and waits (at most 30 s) until /health answers
  ~victoria_metrics();
  victoria_metrics(const victoria_metrics&) = delete;
  victoria_metrics& operator=(const victoria_metrics&) = delete;

  bool ready() const { return ready_; }
  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"
  std::string log() const;  // its standard error and output, for failure messages

  // A GET or, with a body, a POST to `path`; the answer's body, or nothing on failure
  // or a status outside 200 to 299.
  std::optional<std::string> request(const std::string& path, const std::optional<std::string>& body = {}) const;

  // Every stored series, sorted by name, after making all written rows searchable.
  std::vector<exported_series> export_all() const;

 private:
  int port_ = 0;
  temp_dir data_dir_{"vm"};  // outlives the store
  std::unique_ptr<child_process> process_;
  bool ready_ = false;
};

}  // namespace fieldpoll::test
