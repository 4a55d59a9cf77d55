// InfluxDB's own storage engine and line-protocol parser as a store for tests: Debian's
// influxd (1.x) started on a free loopback port with its data, meta and wal folders in a
// fresh temporary folder, and database "home" created. It serves only the 1.x endpoints,
// so `influxdb_v2_shim` puts the 2.x write path in front of it.
//
//   fieldpoll::test::influxdb_engine engine;
//   if (!engine.installed()) GTEST_SKIP() << ...;
//   ASSERT_TRUE(engine.ready()) << engine.log();
//   fieldpoll::test::influxdb_v2_shim shim(engine.port());   // the collector writes here
//   auto rows = engine.query("SELECT * FROM /.*/");           // epoch=ns
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fieldpoll::test {

// Where Debian's influxdb package puts the engine.
inline constexpr const char* influxd_path = "/usr/bin/influxd";

class influxdb_engine {
 public:
  influxdb_engine();  // starts it (when installed) and waits at most 30 s for /ping
  ~influxdb_engine();
  influxdb_engine(const influxdb_engine&) = delete;
  influxdb_engine& operator=(const influxdb_engine&) = delete;

  static bool installed();
  bool ready() const { return ready_; }
  int port() const { return port_; }
  std::string log() const;

  // The body of /query?db=DB&epoch=ns&q=STATEMENT, or nothing unless answered 200.
  std::optional<std::string> query(const std::string& statement, const std::string& db = "home") const;

  // CREATE DATABASE, for a bucket of the test's own: true when the engine took it.
  bool create_database(const std::string& name) const;

 private:
  int port_ = 0;
  temp_dir dir_{"influxdb"};  // outlives the engine
  std::unique_ptr<child_process> process_;
  bool ready_ = false;
};

// One series of a query's answer; each cell as the JSON text gave it (a number's raw
// digits, a string's decoded text).
struct stored_series {
  std::string Name;
  std::vector<std::string> Columns;
  std::vector<std::vector<std::string>> Rows;
};

// The series of a /query answer's results, in order; none when the body is not such an answer.
std::vector<stored_series> parse_query_answer(const std::string& body);

// One write as the shim passed it on.
struct shim_write {
  std::string Target;  // as received: "/api/v2/write?bucket=B&org=O&precision=ns"
  std::string Body;    // passed on unchanged
  long Status = 0;     // the engine's answer, given back as it was
};

// An HTTP/1.1 server on a free loopback port that takes
// POST /api/v2/write?bucket=B&org=O&precision=P and posts the body unchanged to the
// engine's /write?db=B&precision=P (B decoded as the engine decodes it), answering with the
// engine's status and body. Given an organisation, a write naming another one gets
// InfluxDB 2's 404 instead, as a store without that organisation answers. Every other
// request gets 404. Each connection is served on a thread of its own.
class influxdb_v2_shim {
 public:
  explicit influxdb_v2_shim(int engine_port, std::string org = {});
  ~influxdb_v2_shim();
  influxdb_v2_shim(const influxdb_v2_shim&) = delete;
  influxdb_v2_shim& operator=(const influxdb_v2_shim&) = delete;

  int port() const { return port_; }
  // Takes no more connections and waits for every request already received to be
  // passed on and answered; writes() is then final. Also done by the destructor.
  void stop();
  std::vector<shim_write> writes() const;
  // Waits until `count` writes were answered or `limit` passes; true when they were.
  bool wait_for_writes(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void accept_loop();
  void serve(int fd);
  shim_write forward(const std::string& target, const std::string& body, std::string& answer_body) const;

  int engine_port_;
  std::string org_;  // empty: any
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<std::thread> connections_;
  std::vector<shim_write> writes_;
};

}  // namespace fieldpoll::test
