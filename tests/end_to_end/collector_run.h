// The collector as a child process for end-to-end tests: a generated configuration file,
// its diagnostic lines, and the points it sends as they arrive at an HTTP peer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"

namespace fieldpoll::test {

struct register_spec {
  std::string Name;
  std::int64_t Address = 0;
  std::int64_t Quantity = 1;
  std::optional<std::string> Factor = "1";  // JSON number text; none leaves the key out
};

struct device_spec {
  std::string Name;
  int Port = 0;  // on 127.0.0.1
  std::vector<register_spec> Registers;
};

// The configuration file's text for these devices, all of protocol "tcp" on loopback.
std::string config_text(std::int64_t sample_rate, int influxdb_port, const std::vector<device_spec>& devices);

// The collector started with `config` written to a file of its own; killed on destruction.
class collector {
 public:
  explicit collector(const std::string& config);
  ~collector();
  collector(const collector&) = delete;
  collector& operator=(const collector&) = delete;

  child_process& process() { return *process_; }
  std::string out() const { return process_->stdout_text(); }
  // Every diagnostic line with its time of day taken off: "PATH:LINE: message".
  std::vector<std::string> log_lines() const;
  // How many lines end in `message` (after the "PATH:LINE: " part).
  std::size_t count_logged(std::string_view message) const;
  // Waits up to `limit` until `count` lines end in `message`.
  bool wait_for_logged(std::string_view message, std::chrono::milliseconds limit, std::size_t count = 1) const;

 private:
  std::string dir_;
  std::unique_ptr<child_process> process_;
};

// The "PATH:LINE: " part of lines logged by the statement of src/main.cpp holding `needle`.
std::string main_source(std::string_view needle);

// Lines of the poll cycle's own messages, as log_lines() gives them.
std::string read_failure_line(std::string_view error_text);  // "failed to read: %v\n"
std::string restart_line();                                  // "trying to restart modbus client"
std::string restart_failure_line(std::string_view error_text);
std::string unsupported_quantity_line(std::int64_t quantity);
std::string send_failure_line(std::string_view error_text);

// One line of line protocol as the collector sends it: "MEASUREMENT FIELDS TIME\n".
struct sent_line {
  std::string Measurement;
  std::string Fields;  // "name=value,..." as written
  std::int64_t TimeNs = 0;
};
// Nothing when `body` is not exactly one such line (names here carry no escapes).
std::optional<sent_line> parse_sent_line(const std::string& body);

// True once a TCP connection to 127.0.0.1:`port` is accepted, within `limit`.
bool wait_for_listener(int port, std::chrono::milliseconds limit);

}  // namespace fieldpoll::test
