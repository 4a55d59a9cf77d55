// The collector as a child process for process-level tests: a generated configuration
// file, its diagnostic lines, and one parser of the points it sends.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fieldpoll::test {

struct register_spec {
  std::string Name;
  std::int64_t Address = 0;
  std::int64_t Quantity = 1;
  std::optional<std::string> Factor = "1";  // JSON number text; none leaves the key out
};

struct device_spec {
  std::string Name;
  int Port = 0;
  std::vector<register_spec> Registers;
  std::string Host = "127.0.0.1";
};

// The token every generated configuration gives the store.
inline constexpr std::string_view store_token = "t0ken";

// The configuration file's text for these devices, all of protocol "tcp", writing to a
// store on 127.0.0.1:`store_port`.
std::string config_text(std::int64_t sample_rate, int store_port, const std::vector<device_spec>& devices);

// The collector started with `config` written to a file of its own; killed on destruction.
// FIELDPOLL_COLLECTOR_WRAPPER, when set in the test's environment, is a command (words
// split at blanks) that runs the collector, e.g. valgrind.
class collector_process {
 public:
  struct options {
    child_process::options Child;
    std::vector<std::string> Prefix;  // words put before the collector, e.g. ip netns exec NS
  };
  explicit collector_process(const std::string& config);
  collector_process(const std::string& config, const options& opts);
  ~collector_process();
  collector_process(const collector_process&) = delete;
  collector_process& operator=(const collector_process&) = delete;

  child_process& child() { return *process_; }
  pid_t pid() const { return process_->pid(); }
  std::string out() const { return process_->stdout_text(); }
  std::string err() const { return process_->stderr_text(); }

  // Every diagnostic line with its time of day taken off: "PATH:LINE: message".
  std::vector<std::string> log_lines() const;
  // The message of every diagnostic line: what follows "HH:MM:SS PATH:LINE: ".
  std::vector<std::string> messages() const;
  std::size_t count_messages(std::string_view prefix) const;  // messages starting with it
  bool wait_for_messages(std::string_view prefix, std::size_t count, std::chrono::milliseconds limit) const;

 private:
  temp_dir dir_{"collector"};  // outlives the process
  std::unique_ptr<child_process> process_;
};

// One line of line protocol as the collector sends it: "MEASUREMENT F=V,F=V TIME\n".
struct sent_line {
  std::string Measurement;
  std::string FieldsText;            // "name=value,..." as written
  std::vector<std::string> Fields;   // its "name=value" texts in order
  std::int64_t TimeNs = 0;
  std::optional<std::string> field(std::string_view name) const;  // its value text
};
// Nothing when `body` is not exactly one such line (names here carry no escapes).
std::optional<sent_line> parse_sent_line(const std::string& body);

}  // namespace fieldpoll::test
