#include "config/read_config.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/log_text.h"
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

class Load : public ::testing::Test {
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

TEST_F(Load, ReportsAFileThatCannotBeReadWithItsPath) {
  for (const std::string& path : {dir_ + "/missing.json", dir_, std::string()}) {
    config c;
    const std::string line = logged(path, c);
    EXPECT_EQ(test::without_clock(line), read_failure + "Unable to read " + path + "\n");
    EXPECT_EQ(c, config{});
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
  EXPECT_EQ(test::without_clock(line), decode_failure + "Unable to evaluate config data\n");
  EXPECT_EQ(c.InfluxdbHost, "h");
  EXPECT_EQ(c.SampleRate, 0);
}

TEST_F(Load, FillsNothingFromASyntaxError) {
  config c;
  const std::string line = logged(write("c.json", "{\"sample_rate\":5,\"influxdb_host\":\"h\"} x"), c);
  EXPECT_EQ(test::without_clock(line), decode_failure + "Unable to evaluate config data\n");
  EXPECT_EQ(c, config{});
}

}  // namespace
}  // namespace fieldpoll
