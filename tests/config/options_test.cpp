/*
 * Drives parse_options from a table: a row holds the arguments and the outcome expected from them,
 * as a verdict, an exit status, an error text and a path. Three small builders make rows for the
 * three kinds of outcome, so a row states just what differs. The parameterised test puts a program
 * name in front, starts the path at the default, parses and compares. Two plain tests at the end
 * cover the usage text and an empty argument list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/options.h"

namespace fieldpoll {
namespace {

// Compared byte for byte, alone for help and after the message line for errors. The name in it
// must match the "prog" that the test puts in front of the arguments.
const std::string usage =
    "Usage of prog:\n"
    "  -c string\n"
    "    \tSpecify path to find the config file. Default is ../config/config.json "
    "(default \"../config/config.json\")\n";

struct option_case {
  // The views own no characters. The rows are built from string literals, which live as long as
  // the program, so the stored parameters stay valid.
  std::vector<std::string_view> args;  // after the program name
  bool proceed;
  int exit_status;
  std::string text;  // on standard error
  std::string path;  // when proceeding
};

// GoogleTest finds this by argument-dependent lookup and prints the quoted arguments of a case, so
// an empty argument shows as "".
void PrintTo(const option_case& c, std::ostream* os) {
  for (auto a : c.args) *os << ::testing::PrintToString(std::string(a)) << ' ';
}

option_case runs_with(std::vector<std::string_view> args, std::string path) {
  return {std::move(args), true, 0, "", std::move(path)};
}
option_case helps(std::vector<std::string_view> args) { return {std::move(args), false, 0, usage, ""}; }
option_case fails(std::vector<std::string_view> args, const std::string& message) {
  return {std::move(args), false, 2, message + "\n" + usage, ""};
}

class Options : public ::testing::TestWithParam<option_case> {};

TEST_P(Options, ParseLikeTheCommandLinePromises) {
  const auto& c = GetParam();
  std::vector<std::string_view> args{"prog"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  std::string path(default_config_path);
  // The path goes in holding the default and comes out holding the choice, so a row without -c
  // checks that the default is left alone.
  const option_outcome got = parse_options(args, path);
  EXPECT_EQ(got.proceed, c.proceed);
  EXPECT_EQ(got.exit_status, c.exit_status);
  EXPECT_EQ(got.text, c.text);
  // After help or an error the path is not compared: {"-c", "a", "-h"} ends in help although a
  // value came first, and what the path then holds is left open.
  if (c.proceed) {
    EXPECT_EQ(path, c.path);
  }
}

// The last -c wins, a value starts after the first '=' ("-c=a=b" gives "a=b"), and a separate
// value is taken as it stands even if it looks like a flag.
INSTANTIATE_TEST_SUITE_P(
    Paths, Options,
    ::testing::Values(runs_with({}, "../config/config.json"), runs_with({"-c", "a"}, "a"),
                      runs_with({"--c", "a"}, "a"), runs_with({"-c=a"}, "a"), runs_with({"--c=a"}, "a"),
                      runs_with({"-c=a", "--c", "b"}, "b"), runs_with({"-c="}, ""), runs_with({"-c", ""}, ""),
                      runs_with({"-c=a=b"}, "a=b"), runs_with({"-c", "-h"}, "-h"),
                      runs_with({"-c", "--help"}, "--help"), runs_with({"--c=-h"}, "-h"),
                      runs_with({"-c", "-c"}, "-c"),
                      // the first argument that is no option ends the parsing
                      runs_with({"config.json", "-c", "x"}, "../config/config.json"),
                      runs_with({"--", "-c", "x"}, "../config/config.json"),
                      runs_with({"-", "-c", "x"}, "../config/config.json"),
                      runs_with({"-c", "a", "file", "-c", "b"}, "a"),
                      runs_with({"-c", "a", "--", "-x"}, "a")));

// Help ends the parsing, so the "-bogus" after "-h" goes unreported; a value attached to the help
// flag changes nothing.
INSTANTIATE_TEST_SUITE_P(Help, Options,
                         ::testing::Values(helps({"-h"}), helps({"--h"}), helps({"-help"}), helps({"--help"}),
                                           helps({"-h=1"}), helps({"--help="}), helps({"-c", "a", "-h"}),
                                           helps({"-h", "-bogus"})));

// An unknown flag is named with one dash and without its value, so "--foo=bar=baz" gives "-foo",
// whereas a syntax error quotes the whole argument. The first problem met decides, hence "-bogus"
// ahead of "-h" is an error.
INSTANTIATE_TEST_SUITE_P(
    Errors, Options,
    ::testing::Values(fails({"-c"}, "flag needs an argument: -c"), fails({"--c"}, "flag needs an argument: -c"),
                      fails({"-c", "a", "-c"}, "flag needs an argument: -c"),
                      fails({"-C", "x"}, "flag provided but not defined: -C"),
                      fails({"-x=1"}, "flag provided but not defined: -x"),
                      fails({"--foo=bar=baz"}, "flag provided but not defined: -foo"),
                      fails({"-HELP"}, "flag provided but not defined: -HELP"),
                      fails({"-c", "a", "-bogus", "-h"}, "flag provided but not defined: -bogus"),
                      fails({"---c"}, "bad flag syntax: ---c"), fails({"---"}, "bad flag syntax: ---"),
                      fails({"-=a"}, "bad flag syntax: -=a"), fails({"--=a"}, "bad flag syntax: --=a"),
                      fails({"-="}, "bad flag syntax: -=")));

TEST(UsageText, NamesTheProgramAsInvoked) {
  EXPECT_EQ(usage_text("prog"), usage);
  // 27 characters: 9 for "Usage of ", 15 for the path, then the colon, the line break and one
  // blank of the next line.
  EXPECT_EQ(usage_text("./bin/fieldpoll").substr(0, 27), "Usage of ./bin/fieldpoll:\n ");
}

TEST(ParseOptions, WithoutAProgramNameKeepsTheDefault) {
  std::string path(default_config_path);
  EXPECT_TRUE(parse_options({}, path).proceed);
  EXPECT_EQ(path, default_config_path);
}

}  // namespace
}  // namespace fieldpoll
