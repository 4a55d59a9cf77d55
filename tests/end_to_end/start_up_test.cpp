// The collector's start-up as seen from outside: the command line and the configuration file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/log_text.h"
#include "support/temp_dir.h"

namespace fieldpoll {
namespace {

using namespace std::chrono_literals;

const std::string bin = FIELDPOLL_BIN;
const std::string read_failure = test::source_of("src/config/read_config.cpp", "\"Unable to read %s\"");
const std::string decode_failure = test::source_of("src/config/read_config.cpp", "\"Unable to evaluate config data\"");

std::string usage_of(const std::string& program) {
  return "Usage of " + program +
         ":\n"
         "  -c string\n"
         "    \tSpecify path to find the config file. Default is ../config/config.json "
         "(default \"../config/config.json\")\n";
}

// What the collector wrote once its first diagnostic line appeared, or after `limit`.
std::string first_line_of(test::child_process& child, std::chrono::milliseconds limit = 10s) {
  test::wait_until([&] { return child.stderr_text().find('\n') != std::string::npos; }, limit);
  EXPECT_TRUE(child.running()) << "the collector ended during start-up";
  return child.stderr_text();
}

// Runs the collector until its first diagnostic line appears, then stops it.
std::string first_line(const std::vector<std::string>& argv, const test::child_process::options& opts = {}) {
  test::child_process child(argv, opts);
  return first_line_of(child);
}

class TempTree : public ::testing::Test {
 protected:
  void SetUp() override {
    ::mkdir(dir_.file("run").c_str(), 0755);
    ::mkdir(dir_.file("config").c_str(), 0755);
  }
  void write_default(const std::string& text) { dir_.write("config/config.json", text); }
  test::child_process::options in_run() const {
    test::child_process::options o;
    o.cwd = dir_.file("run");
    return o;
  }
  test::temp_dir dir_{"start"};
};

struct exit_case {
  std::vector<std::string> args;
  int status;
  std::string message;  // ahead of the usage text
};

void PrintTo(const exit_case& c, std::ostream* os) {
  for (const auto& a : c.args) *os << ::testing::PrintToString(a) << ' ';
}

class EndingOptions : public ::testing::TestWithParam<exit_case> {};

TEST_P(EndingOptions, WriteTheirTextsAndExit) {
  const auto& c = GetParam();
  std::vector<std::string> argv{bin};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const test::run_result r = test::run_to_end(argv, 10s);
  ASSERT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, c.status);
  EXPECT_EQ(r.err, c.message + usage_of(bin));
  EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, EndingOptions,
    ::testing::Values(exit_case{{"-h"}, 0, ""}, exit_case{{"--h"}, 0, ""}, exit_case{{"-help"}, 0, ""},
                      exit_case{{"--help=yes"}, 0, ""}, exit_case{{"-h="}, 0, ""},
                      exit_case{{"-c"}, 2, "flag needs an argument: -c\n"},
                      exit_case{{"--c=x", "-c"}, 2, "flag needs an argument: -c\n"},
                      exit_case{{"-C", "x"}, 2, "flag provided but not defined: -C\n"},
                      exit_case{{"-config=x"}, 2, "flag provided but not defined: -config\n"},
                      exit_case{{"---c", "x"}, 2, "bad flag syntax: ---c\n"},
                      exit_case{{"-=x"}, 2, "bad flag syntax: -=x\n"}));

TEST(StartUp, NamesTheProgramAsInvokedInTheUsageText) {
  test::child_process::options o;
  o.cwd = bin.substr(0, bin.rfind('/'));
  const test::run_result r = test::run_to_end({"./fieldpoll", "-h"}, 10s, o);
  EXPECT_EQ(r.err, usage_of("./fieldpoll"));
}

TEST(StartUp, AnEmptyPathCannotBeRead) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{bin, "-c", ""}, std::vector<std::string>{bin, "--c="}}) {
    EXPECT_EQ(test::without_clock(first_line(argv)), read_failure + "Unable to read \n");
  }
}

TEST(StartUp, EveryFormOfCSetsThePath) {
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{bin, "-c", "/nonexistent/a"}, std::vector<std::string>{bin, "--c", "/nonexistent/a"},
        std::vector<std::string>{bin, "-c=/nonexistent/a"}, std::vector<std::string>{bin, "--c=/nonexistent/a"},
        std::vector<std::string>{bin, "-c", "/nonexistent/b", "-c", "/nonexistent/a"}}) {
    EXPECT_EQ(test::without_clock(first_line(argv)), read_failure + "Unable to read /nonexistent/a\n");
  }
}

TEST(StartUp, AValueThatSpellsHelpIsAPath) {
  EXPECT_EQ(test::without_clock(first_line({bin, "-c", "-h"})), read_failure + "Unable to read -h\n");
}

TEST_F(TempTree, WithoutArgumentsReadsTheDefaultRelativeToTheWorkingDirectory) {
  EXPECT_EQ(test::without_clock(first_line({bin}, in_run())), read_failure + "Unable to read ../config/config.json\n");
  write_default(R"({"sample_rate":"often"})");
  EXPECT_EQ(test::without_clock(first_line({bin}, in_run())), decode_failure + "Unable to evaluate config data\n");
}

TEST_F(TempTree, OptionsAfterANonOptionAreIgnored) {
  write_default("[]");
  for (const std::vector<std::string>& argv : {std::vector<std::string>{bin, "file", "-c", "/nonexistent/a"},
                                               std::vector<std::string>{bin, "--", "-c", "/nonexistent/a"}}) {
    EXPECT_EQ(test::without_clock(first_line(argv, in_run())), decode_failure + "Unable to evaluate config data\n");
  }
}

TEST_F(TempTree, ADirectoryCannotBeRead) {
  EXPECT_EQ(test::without_clock(first_line({bin, "-c", dir_.path()})), read_failure + "Unable to read " + dir_.path() + "\n");
}

TEST_F(TempTree, BadContentIsReportedAndStartUpGoesOn) {
  const std::string path = dir_.file("bad.json");
  for (const std::string& text : {std::string(100000, '['), std::string("\x00\xff\xfe{", 4), std::string("\xEF\xBB\xBF{}")}) {
    std::ofstream(path, std::ios::binary) << text;
    EXPECT_EQ(test::without_clock(first_line({bin, "-c", path})), decode_failure + "Unable to evaluate config data\n");
  }
}

// Odd files given as the configuration: each is answered at once, with the line a file that
// cannot be read gives, or, when it reads as empty, the line an empty file gives.
struct odd_path_case {
  const char* what;
  std::function<std::string(const std::string& dir)> make;  // creates it, returns its path
  bool unreadable;  // true: "Unable to read PATH"; false: "Unable to evaluate config data"
};

void PrintTo(const odd_path_case& c, std::ostream* os) { *os << c.what; }

std::string sparse_file(const std::string& path, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, size), 0);
  ::close(fd);
  return path;
}

std::string fifo(const std::string& path) {
  EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
  return path;
}

constexpr off_t mib = 1024 * 1024;

class OddPaths : public ::testing::TestWithParam<odd_path_case> {
 protected:
  test::temp_dir dir_{"odd"};
};

TEST_P(OddPaths, AreAnsweredAtOnce) {
  const odd_path_case& c = GetParam();
  const std::string path = c.make(dir_.path());
  test::child_process child({bin, "-c", path});
  // A collector stuck in open or read, or filling its memory, writes nothing: bounded here.
  const std::string err = first_line_of(child, 5s);
  const std::string expected = c.unreadable ? read_failure + "Unable to read " + path + "\n"
                                            : decode_failure + "Unable to evaluate config data\n";
  EXPECT_EQ(test::without_clock(err), expected);
}

INSTANTIATE_TEST_SUITE_P(
    StartUp, OddPaths,
    ::testing::Values(
        odd_path_case{"EndlessCharacterDevice", [](const std::string&) { return std::string("/dev/zero"); }, true},
        odd_path_case{"EmptyCharacterDevice", [](const std::string&) { return std::string("/dev/null"); }, false},
        odd_path_case{"FifoWithoutWriter", [](const std::string& d) { return fifo(d + "/fifo"); }, true},
        odd_path_case{"Directory", [](const std::string& d) { return d; }, true},
        odd_path_case{"FileOver64MiB", [](const std::string& d) { return sparse_file(d + "/big", 65 * mib); }, true},
        odd_path_case{"FileOf64MiBIsRead", [](const std::string& d) { return sparse_file(d + "/limit", 64 * mib); },
                      false}),
    [](const ::testing::TestParamInfo<odd_path_case>& p) { return std::string(p.param.what); });

// A configuration that names one device on a port where nothing listens: the collector's
// "failed to connect" line for it shows that the file was read and taken.
struct refused_device {
  int port = test::free_tcp_port();
  std::string config() const {
    return R"({"devices":[{"name":"m","modbus":{"protocol":"tcp","host":"127.0.0.1","port":)" + std::to_string(port) +
           R"(},"registers":[]}]})";
  }
  std::string line() const { return "failed to connect: dial tcp 127.0.0.1:" + std::to_string(port) + ": "; }
};

TEST(StartUp, ReadsAPipeThatHasAWriter) {
  const refused_device dev;
  // What -c <(generate) hands over: /dev/fd/N of a pipe.
  test::child_process::options o;
  o.env = {"FIELDPOLL_TEST_CONFIG=" + dev.config()};
  test::child_process child({"/bin/bash", "-c", "exec '" + bin + "' -c <(printf %s \"$FIELDPOLL_TEST_CONFIG\")"}, o);
  const std::string err = first_line_of(child, 5s);
  EXPECT_NE(err.find(dev.line()), std::string::npos) << err;
  EXPECT_EQ(err.find("Unable to"), std::string::npos) << err;
}

TEST_F(TempTree, ReadsAFifoThatHasAWriter) {
  const refused_device dev;
  const std::string path = fifo(dir_.file("fifo"));
  // Opened for reading and writing, the FIFO has a writer at once and never blocks here.
  const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string text = dev.config();
  ASSERT_EQ(::write(writer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  test::child_process child({bin, "-c", path});
  // The end of the text comes when the last writer closes: once the collector holds the
  // FIFO open for reading, this side lets go. (The child's copy of this side's descriptor,
  // open for reading and writing until the exec, does not count.)
  const auto collector_holds_it = [&] {
    const std::string proc = "/proc/" + std::to_string(child.pid());
    for (int fd = 0; fd < 16; ++fd) {
      char target[4096];
      const ssize_t n = ::readlink((proc + "/fd/" + std::to_string(fd)).c_str(), target, sizeof target);
      if (n <= 0 || std::string(target, static_cast<std::size_t>(n)) != path) continue;
      const std::string info = test::read_file(proc + "/fdinfo/" + std::to_string(fd));
      const auto flags = info.find("flags:");
      if (flags != std::string::npos && (std::stoul(info.substr(flags + 6), nullptr, 8) & O_ACCMODE) == O_RDONLY) {
        return true;
      }
    }
    return false;
  };
  EXPECT_TRUE(test::wait_until(collector_holds_it, 5s)) << "the collector never opened " << path;
  ::close(writer);
  const std::string err = first_line_of(child, 5s);
  EXPECT_NE(err.find(dev.line()), std::string::npos) << err;
  EXPECT_EQ(err.find("Unable to"), std::string::npos) << err;
}

}  // namespace
}  // namespace fieldpoll
