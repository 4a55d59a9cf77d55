// What the fieldpoll-probe tests run it against: fieldpoll-sim with a register map of the
// test's own, and configuration files written with a chosen mode.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"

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
  ~temp_file();
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// `text` with every "PORT" replaced by `port`.
std::string with_port(std::string text, int port);

// fieldpoll-probe with these arguments, run to its end (at most 30 s).
run_result run_probe(const std::vector<std::string>& args);

// The lines of `text`, each without its line break.
std::vector<std::string> lines_of(const std::string& text);

// A line of line protocol split at its last space: the part before and the time stamp.
struct timed_line {
  std::string Head;
  std::int64_t TimeNs = -1;  // -1 when the line ends in no number
};
timed_line split_time(const std::string& line);

}  // namespace fieldpoll::test
