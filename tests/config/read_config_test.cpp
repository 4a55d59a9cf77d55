/*
 * Runs load_config on files in a temporary directory and checks both the record it fills and what
 * it writes to standard error. The fixture writes the files and captures the error stream around a
 * call. Expected lines are put together from the position of the logging statement and its
 * message, and the clock is taken off the logged line before comparing.
 */
#include "config/read_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "support/child_process.h"
#include "support/fd_capture.h"
#include "support/log_text.h"
#include "support/temp_dir.h"

namespace fieldpoll {
namespace {

class Load : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) { return dir_.write(name, text); }

  // What load_config logs for `path`, and the record it leaves.
  std::string logged(const std::string& path, config& into) {
    // The capture has to stand before the call, and its text is taken while it still exists.
    test::fd_capture capture(STDERR_FILENO);
    load_config(path, into);
    return capture.text();
  }

  test::temp_dir dir_{"config"};
};

// The position is found by searching the source for the quoted message, so rewording the message
// there means changing the needle here too.
const std::string read_failure = test::source_of("src/config/read_config.cpp", "\"Unable to read %s\"");
const std::string decode_failure = test::source_of("src/config/read_config.cpp", "\"Unable to evaluate config data\"");

TEST_F(Load, ReportsAFileThatCannotBeReadWithItsPath) {
  // The empty path counts as unreadable as well; its line ends in "Unable to read " with nothing
  // after the blank.
  for (const std::string& path : {dir_.file("missing.json"), dir_.path(), std::string()}) {
    config c;
    const std::string line = logged(path, c);
    EXPECT_EQ(test::without_clock(line), read_failure + "Unable to read " + path + "\n");
    EXPECT_EQ(c, config{});
  }
}

TEST_F(Load, NotesWhyAFileCannotBeRead) {
  struct why_case {
    std::string path;
    std::optional<std::string> why;
  };
  const why_case cases[] = {
      {dir_.file("missing.json"), "No such file or directory"},
      {dir_.path(), "Is a directory"},
      {write("c.json", "{}"), std::nullopt},
  };
  for (const why_case& c : cases) {
    config into;
    config_notes notes;
    test::fd_capture capture(STDERR_FILENO);
    load_config(c.path, into, &notes);
    // A readable file must leave the note empty, so an absent reason is compared as well as the
    // two texts.
    EXPECT_EQ(notes.ReadFailure, c.why) << c.path;
  }
}

TEST_F(Load, FillsACleanFileSilently) {
  config c;
  EXPECT_EQ(logged(write("c.json", R"({"sample_rate":5,"influxdb_host":"h"})"), c), "");
  EXPECT_EQ(c.SampleRate, 5);
  EXPECT_EQ(c.InfluxdbHost, "h");
}

TEST_F(Load, ReportsMismatchesOnceAndKeepsTheRest) {
  config c;
  const std::string line =
      logged(write("c.json", R"({"sample_rate":"5","influxdb_host":"h","influxdb_port":1.5,"influxdb_token":7})"), c);
  // The whole captured text is compared, so a second line for the port or the token would fail the
  // test.
  EXPECT_EQ(test::without_clock(line), decode_failure + "Unable to evaluate config data\n");
  EXPECT_EQ(c.InfluxdbHost, "h");
  EXPECT_EQ(c.SampleRate, 0);
}

TEST_F(Load, FillsNothingFromASyntaxError) {
  config c;
  // The object before the stray "x" is complete, yet none of it may reach the record, unlike a
  // type mismatch, which costs just the field concerned.
  const std::string line = logged(write("c.json", "{\"sample_rate\":5,\"influxdb_host\":\"h\"} x"), c);
  EXPECT_EQ(test::without_clock(line), decode_failure + "Unable to evaluate config data\n");
  EXPECT_EQ(c, config{});
}

}  // namespace
}  // namespace fieldpoll
