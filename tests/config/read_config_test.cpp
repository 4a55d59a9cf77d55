#include "config/read_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "log/log_text.h"
#include "support/child_process.h"

namespace fieldpoll {
namespace {

// Standard error of this process, sent to a file while the object lives.
class stderr_capture {
 public:
  stderr_capture() : path_("/tmp/fieldpoll-read-config-XXXXXX") {
    const int fd = ::mkstemp(path_.data());
    saved_ = ::dup(STDERR_FILENO);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~stderr_capture() {
    restore();
    ::unlink(path_.c_str());
  }
  std::string text() {
    restore();
    return test::read_file(path_);
  }

 private:
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, STDERR_FILENO);
    ::close(saved_);
    saved_ = -1;
  }
  std::string path_;
  int saved_ = -1;
};

class load : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/fieldpoll-config-XXXXXX";
    dir_ = ::mkdtemp(templ);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // What load_config logs for `path`, and the record it leaves.
  std::string logged(const std::string& path, config& into) {
    stderr_capture capture;
    load_config(path, into);
    return capture.text();
  }

  std::string dir_;
};

const std::string read_failure = test::source_of("src/config/read_config.cpp", "\"Unable to read %s\"");
const std::string decode_failure = test::source_of("src/config/read_config.cpp", "\"Unable to evaluate config data\"");

TEST_F(load, reports_a_file_that_cannot_be_read_with_its_path) {
  for (const std::string& path : {dir_ + "/missing.json", dir_, std::string()}) {
    config c;
    const std::string line = logged(path, c);
    EXPECT_EQ(test::without_clock(line), read_failure + "Unable to read " + path + "\n");
    EXPECT_EQ(c, config{});
  }
}

TEST_F(load, notes_why_a_file_cannot_be_read) {
  struct why_case {
    std::string path;
    std::optional<std::string> why;
  };
  const why_case cases[] = {
      {dir_ + "/missing.json", "No such file or directory"},
      {dir_, "Is a directory"},
      {write("c.json", "{}"), std::nullopt},
  };
  for (const why_case& c : cases) {
    config into;
    config_notes notes;
    stderr_capture capture;
    load_config(c.path, into, &notes);
    EXPECT_EQ(notes.ReadFailure, c.why) << c.path;
  }
}

TEST_F(load, fills_a_clean_file_silently) {
  config c;
  EXPECT_EQ(logged(write("c.json", R"({"sample_rate":5,"influxdb_host":"h"})"), c), "");
  EXPECT_EQ(c.SampleRate, 5);
  EXPECT_EQ(c.InfluxdbHost, "h");
}

TEST_F(load, reports_mismatches_once_and_keeps_the_rest) {
  config c;
  const std::string line =
      logged(write("c.json", R"({"sample_rate":"5","influxdb_host":"h","influxdb_port":1.5,"influxdb_token":7})"), c);
  EXPECT_EQ(test::without_clock(line), decode_failure + "Unable to evaluate config data\n");
  EXPECT_EQ(c.InfluxdbHost, "h");
  EXPECT_EQ(c.SampleRate, 0);
}

TEST_F(load, fills_nothing_from_a_syntax_error) {
  config c;
  const std::string line = logged(write("c.json", "{\"sample_rate\":5,\"influxdb_host\":\"h\"} x"), c);
  EXPECT_EQ(test::without_clock(line), decode_failure + "Unable to evaluate config data\n");
  EXPECT_EQ(c, config{});
}

}  // namespace
}  // namespace fieldpoll
