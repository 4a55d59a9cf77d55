/*
 * Feeds argument lists to parse_sim_options and checks either the parsed fields or the exact error
 * text. Good and bad command lines sit in tables, and a loop runs each row through the same
 * helper. Help has a test of its own because it must succeed without the otherwise required map.
 */
#include "sim/sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fieldpoll::sim {
namespace {

result<sim_options> parse(std::vector<std::string_view> args) { return parse_sim_options(args); }

TEST(SimOptions, ReadsEachOptionInEitherForm) {
  struct good_case {
    std::vector<std::string_view> args;
    std::string host;
    std::uint16_t port;
    // Unit 0 can be asked for, so an empty optional, not 0, stands for a missing -unit.
    std::optional<std::uint8_t> unit;
  };
  const good_case cases[] = {
      {{"-map", "m.json"}, "127.0.0.1", 1502, std::nullopt},
      {{"-map=m.json", "-listen", "0.0.0.0:502"}, "0.0.0.0", 502, std::nullopt},
      {{"--map", "m.json", "--listen=:0"}, "", 0, std::nullopt},
      {{"-listen", "[::1]:65535", "-map", "m.json"}, "::1", 65535, std::nullopt},
      {{"-map", "m.json", "-unit", "0"}, "127.0.0.1", 1502, 0},
      {{"-map", "m.json", "-unit=255", "-unit", "85"}, "127.0.0.1", 1502, 85},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    ASSERT_TRUE(o) << c.args[0] << ": " << o.failure().text();
    EXPECT_EQ(o.value().MapPath, "m.json");
    EXPECT_EQ(o.value().Host, c.host);
    EXPECT_EQ(o.value().Port, c.port);
    EXPECT_EQ(o.value().UnitId, c.unit);
    EXPECT_FALSE(o.value().Help);
  }
}

TEST(SimOptions, HelpNeedsNoMap) {
  for (std::string_view h : {"-h", "-help", "--help"}) {
    auto o = parse({h});
    ASSERT_TRUE(o) << h;
    EXPECT_TRUE(o.value().Help);
  }
}

TEST(SimOptions, NamesTheBadArgument) {
  struct bad_case {
    std::vector<std::string_view> args;
    std::string message;
  };
  // The word after -unit is taken as its value even when it starts with a dash, so -1 is a range
  // error, not an unknown flag. An IPv6 host without brackets is refused, since its own colons
  // blur where the port begins.
  const bad_case cases[] = {
      {{}, "missing -map FILE"},
      {{"-map"}, "flag needs an argument: -map"},
      {{"-map", "m.json", "-port", "5"}, "flag provided but not defined: -port"},
      {{"-map", "m.json", "extra"}, "unexpected argument: extra"},
      {{"-map", "m.json", "-"}, "unexpected argument: -"},
      {{"-map", "m.json", "-unit", "256"}, "invalid value \"256\" for -unit: want 0 to 255"},
      {{"-map", "m.json", "-unit", "-1"}, "invalid value \"-1\" for -unit: want 0 to 255"},
      {{"-map", "m.json", "-listen", "1502"}, "invalid value \"1502\" for -listen: want HOST:PORT"},
      {{"-map", "m.json", "-listen", "localhost:65536"}, "invalid value \"localhost:65536\" for -listen: want HOST:PORT"},
      {{"-map", "m.json", "-listen", "host:"}, "invalid value \"host:\" for -listen: want HOST:PORT"},
      {{"-map", "m.json", "-listen", "::1:502"}, "invalid value \"::1:502\" for -listen: want HOST:PORT"},
  };
  for (const auto& c : cases) {
    auto o = parse(c.args);
    // The label is the message because the first row has no arguments to print.
    ASSERT_FALSE(o) << c.message;
    EXPECT_EQ(o.failure().text(), c.message);
  }
}

}  // namespace
}  // namespace fieldpoll::sim
