// The collector as a child process for fault tests: a generated configuration, its
// diagnostic messages, its descriptors and memory from /proc, and the points that reach
// a scripted HTTP store.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/scripted_http_server.h"
#include "support/child_process.h"

namespace fieldpoll::test {

struct fault_register {
  std::string Name;
  std::int64_t Address = 0;
  std::int64_t Quantity = 1;
  std::string Factor = "1";  // JSON number text
};

struct fault_device {
  std::string Name;
  int Port = 0;  // on 127.0.0.1
  std::vector<fault_register> Registers;
};

std::string fault_config(std::int64_t sample_rate, int store_port, const std::vector<fault_device>& devices);

// The collector started on `config`; killed on destruction. FIELDPOLL_COLLECTOR_WRAPPER,
// when set in the test's environment, is a command (words split at blanks) that runs
// the collector, e.g. valgrind.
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

  // The message of every diagnostic line: what follows "HH:MM:SS PATH:LINE: ".
  std::vector<std::string> messages() const;
  std::size_t count_messages(std::string_view prefix) const;  // messages starting with it
  bool wait_for_messages(std::string_view prefix, std::size_t count, std::chrono::milliseconds limit) const;

 private:
  std::string dir_;
  std::unique_ptr<child_process> process_;
};

// A collector built with AddressSanitizer keeps freed memory in quarantine, so its
// resident memory grows without any leak: memory checks apply to plain builds only.
#ifdef FIELDPOLL_SANITIZED_COLLECTOR
inline constexpr bool collector_memory_is_plain = false;
#else
inline constexpr bool collector_memory_is_plain = true;
#endif

// Open descriptors (entries of /proc/PID/fd) and resident memory (VmRSS, KiB).
std::size_t open_descriptors(pid_t pid);
std::size_t resident_kib(pid_t pid);
// What descriptor `fd` of `pid` refers to ("socket:[123]", "/dev/null"); "" when closed.
std::string descriptor_target(pid_t pid, int fd);

// One point as a request body carries it: measurement, "name=value" texts in order, time.
struct stored_point {
  std::string Measurement;
  std::vector<std::string> Fields;
  std::int64_t TimeNs = 0;
  std::optional<std::string> field(std::string_view name) const;  // its value text
};
std::optional<stored_point> parse_point(const std::string& body);

// The points of `measurement`, in arrival order, among the store's recorded writes.
std::vector<stored_point> points_of(const scripted_http_server& store, std::string_view measurement);

// Count of lines of `text` (the collector's standard output) that contain `needle`.
std::size_t count_lines_with(const std::string& text, std::string_view needle);

}  // namespace fieldpoll::test
