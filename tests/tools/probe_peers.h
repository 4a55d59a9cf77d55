// What the fieldpoll-probe tests run it against: fieldpoll-sim with a register map of the
// test's own, and configuration files written with a chosen mode.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fieldpoll::test {

// fieldpoll-sim serving `map` to unit 85 only, on a loopback port of its own choosing;
// stopped on destruction.
class sim_device {
 public:
  explicit sim_device(const std::string& map);
  int port() const { return port_; }
  std::string log() const { return process_->stderr_text(); }

 private:
  std::unique_ptr<child_process> process_;
  int port_ = 0;
};

// A test suite whose tests share one fieldpoll-sim serving `Suite::map`, started before the
// first of them: `class MySuite : public sim_suite<MySuite> { public: static constexpr ... map = ...; };`
template <class Suite>
class sim_suite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { sim_ = new sim_device(Suite::map); }
  static void TearDownTestSuite() {
    delete sim_;
    sim_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(sim_->port(), 0) << "fieldpoll-sim: " << sim_->log(); }

  static inline sim_device* sim_ = nullptr;
};

// A file in a fresh temporary directory holding `text`, with permission bits `mode`.
class temp_file {
 public:
  temp_file(std::string_view text, mode_t mode = 0600);
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  const std::string& path() const { return path_; }

 private:
  temp_dir dir_{"probe-test"};
  std::string path_;
};

// `text` with every "PORT" replaced by `port`.
std::string with_port(std::string text, int port);

// fieldpoll-probe with these arguments, run to its end (killed after `limit`).
run_result run_probe(const std::vector<std::string>& args, std::chrono::milliseconds limit = std::chrono::seconds(30));
// The same, started by `launcher` (such as prlimit or setpriv with its options) when not empty.
run_result run_probe_under(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
                           std::chrono::milliseconds limit = std::chrono::seconds(30));

// The lines of `text`, each without its line break.
std::vector<std::string> lines_of(const std::string& text);

// How the probe's warning of an unsynchronised clock begins; it depends on this machine's
// clock, not on the configuration.
inline constexpr std::string_view clock_warning_start = "warning: the kernel reports the system clock";

// How the probe's line of the pass time begins; the times in it are measured.
inline constexpr std::string_view pass_time_start = "pass time: ";

// A table as the probe prints it: each line of `text` split into its cells at runs of blanks.
std::vector<std::vector<std::string>> table_cells(const std::string& text);

// The header of the -raw table.
inline const std::vector<std::string> raw_table_header = {
    "register",     "hex",          "uint16",       "int16",  "int32",       "int32/CDAB", "uint32",
    "uint32/CDAB",  "float32",      "float32/CDAB", "float32/BADC", "float32/DCBA", "uint64", "uint64/CDAB",
    "float64",      "float64/CDAB"};

// The lines of `text` that begin with `start`, in order.
std::vector<std::string> lines_starting_with(const std::string& text, std::string_view start);

// The "warning: " lines of `text`, in order, without the clock's.
std::vector<std::string> warnings_in(const std::string& text);

// The lines of `text`, in order, without the clock's warning and the pass time: what is
// left does not depend on this machine's clock nor on measured times.
std::vector<std::string> without_clock_and_pass_time(const std::string& text);

// Whether `lines` are `expected`, one for one; an expected line ending in "..." stands for
// every line that begins with what comes before the dots.
bool lines_match(const std::vector<std::string>& lines, const std::vector<std::string>& expected);

// A line of line protocol split at its last space: the part before and the time stamp.
struct timed_line {
  std::string Head;
  std::int64_t TimeNs = -1;  // -1 when the line ends in no number
};
timed_line split_time(const std::string& line);

}  // namespace fieldpoll::test
