// The collector's start-up as seen from outside: the command line and the configuration file.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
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

// Runs the collector until its first diagnostic line appears, then stops it.
std::string first_line(const std::vector<std::string>& argv, const test::child_process::options& opts = {}) {
  test::child_process child(argv, opts);
  test::wait_until([&] { return child.stderr_text().find('\n') != std::string::npos; }, 10s);
  EXPECT_TRUE(child.running()) << "the collector ended during start-up";
  return child.stderr_text();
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

}  // namespace
}  // namespace fieldpoll
