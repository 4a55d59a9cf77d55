// The probe's pure decisions: the clock from adjtimex's answer, float steps, the pass
// budget and the descriptor arithmetic.
#include <gtest/gtest.h>
#include <sys/timex.h>

#include <chrono>
#include <string>
#include <vector>

#include "config/decode_config.h"
#include "probe/clock_warning.h"
#include "probe/config_warnings.h"
#include "probe/store_settings_warnings.h"
#include "probe/descriptor_budget.h"
#include "probe/key_use_warnings.h"
#include "probe/pass_budget.h"
#include "probe/reading_precision_warnings.h"
#include "probe/repeated_names.h"

namespace fieldpoll::probe {
namespace {

using namespace std::chrono_literals;

// Feeds hand-made values to the functions behind the probe's warnings and estimates, so no clock,
// device or store takes part. The cases mostly pair an input with the expected text, where an
// empty text stands for no warning. This helper and register_of build the smallest device and
// register a rule can look at, and a test then sets the fields its own rule is about. The test of
// the factor and quantity traps goes through decode_config instead, since its outcome depends on
// which keys the JSON leaves out.
device named_device(const std::string& name, std::vector<register_> registers = {}) {
  device d;
  d.Name = name;
  d.Registers = std::move(registers);
  return d;
}

// Type, format and table keep their defaults, and a test that needs them sets them on the returned
// register. Factor 1 leaves a reading as it is, so only the precision cases pass another.
register_ register_of(std::int64_t quantity, float factor = 1) {
  register_ r;
  r.Name = "r";
  r.Quantity = quantity;
  r.Factor = factor;
  return r;
}

TEST(ProbeClockDecision, FromTheClockStateAndTheStatusBits) {
  struct clock_case {
    int state;
    int status;
    bool unsynchronised;
  };
  // Either sign is enough: TIME_ERROR with no bits set, or STA_UNSYNC while the state is TIME_OK.
  // A pending leap second, TIME_INS with STA_INS, is normal operation and does not count, and
  // TIME_WAIT does not hide the unsynchronised bit.
  const clock_case cases[] = {
      {TIME_OK, 0, false},
      {TIME_OK, STA_PLL, false},
      {TIME_INS, STA_PLL | STA_INS, false},
      {TIME_ERROR, 0, true},                // the kernel's own verdict
      {TIME_OK, STA_UNSYNC, true},          // the status bit alone
      {TIME_ERROR, STA_UNSYNC | STA_PLL, true},
      {TIME_WAIT, STA_UNSYNC, true},
  };
  for (const clock_case& c : cases) {
    EXPECT_EQ(clock_unsynchronised(c.state, c.status), c.unsynchronised) << c.state << " " << c.status;
  }
}

TEST(ProbeFloatSteps, SpacingAboveAValue) {
  struct step_case {
    float value;
    float step;
  };
  // A float has 24 significant bits, so the step doubles at each power of two: 1 just below 2^24,
  // 2 from there on, and 256 at 2^31, since 31 - 23 = 8. The negative case shows that the
  // magnitude counts: upwards from -16777216 the next float is only 1 away, but away from zero it
  // is 2.
  const step_case cases[] = {
      {1.0f, 1.1920929e-7f}, {16777215.0f, 1.0f}, {16777216.0f, 2.0f}, {-16777216.0f, 2.0f},
      {33554432.0f, 4.0f},   {2147483648.0f, 256.0f},
  };
  // The steps are exact powers of two, so they are compared for equality, without a tolerance.
  for (const step_case& c : cases) EXPECT_EQ(float_step_at(c.value), c.step) << c.value;
}

TEST(ProbeReadingPrecision, ChoosesTheIntegerOrTheScaledValue) {
  const device d = named_device("m");
  struct precision_case {
    std::int32_t raw;
    float factor;
    std::string start;  // empty: no warning
  };
  // 2^24 itself is still exact and gives no warning; 16777217 is the first integer that is lost,
  // rounding to 16777216. The raw value is judged before its factor, so 0.001 does not help
  // -16777217. Only when the raw value is within the limit does the scaled one count: 8388609 * 2
  // = 16777218 is warned of in other words, 8388608 * 2 is exactly 2^24 and is not. The lowest
  // int32 survives the conversion unchanged but is warned of too, because its neighbours are 256
  // apart.
  const precision_case cases[] = {
      {16777216, 1, ""},
      {-16777216, 1, ""},
      {16777217, 1, R"(warning: device "m" register "r" read 16777217, beyond 2^24: as a 32-bit float it becomes 16777216, and the store gets steps of 2)"},
      {-16777217, 0.001f, R"(warning: device "m" register "r" read -16777217, beyond 2^24: as a 32-bit float it becomes -16777216, and the store gets steps of 2)"},
      {-2147483647 - 1, 1, R"(warning: device "m" register "r" read -2147483648, beyond 2^24: as a 32-bit float it becomes -2147483648, and the store gets steps of 256)"},
      {8388609, 2, R"(warning: device "m" register "r" reads 16777218 after its factor, beyond 2^24: the store gets steps of 2 at that value)"},
      {8388608, 2, ""},
      {65535, 1e34f, ""},  // infinite: the encoder refuses it
  };
  for (const precision_case& c : cases) {
    // Quantity 2 makes the raw value a 32-bit one. A single unsigned register ends at 65535 and
    // could not pass 2^24 before its factor.
    const auto w = reading_precision_warning(d, register_of(2, c.factor), c.raw);
    if (c.start.empty()) {
      EXPECT_FALSE(w) << c.raw << ": " << w.value_or("");
    } else {
      ASSERT_TRUE(w) << c.raw;
      // Only the start is fixed; whatever the warning says after it is left open.
      EXPECT_TRUE(w->starts_with(c.start)) << *w;
    }
  }
}

TEST(ProbePassBudget, AnsweringSilentAndTheWarning) {
  const device one = named_device("one", {register_of(1)});
  const device two = named_device("two", {register_of(1), register_of(2)});
  // Quantity 0 and 126 never reach the device: they do not wait on a silent one.
  const device four = named_device(
      "four", {register_of(1), register_of(2), register_of(1), register_of(3), register_of(0), register_of(126)});
  // Quantity 3 counts as well: no value is stored from it, but the request is still sent. The four
  // are therefore the quantities 1, 2, 1 and 3.
  EXPECT_EQ(requests_per_pass(four), 4u);

  struct budget_case {
    std::vector<device_time> times;
    std::int64_t sample_rate;
    std::vector<std::string> lines;
  };
  // A silent device costs 1 s per request in place of its own time, so four going silent gives
  // 4.000 + 0.020 = 4.020 s. The warning compares periods, the pass plus sample_rate: at 3 s the
  // period grows from 3.120 to 7.020, more than twice, while at 10 s it grows from 10.120 to
  // 14.020 and stays below 20.240. Reads that timed out are taken off at 1 s each: 3010 ms with 3
  // of them leaves 10 ms, and the 20 ms of one make it 0.030 s.
  const budget_case cases[] = {
      {{}, 5, {}},
      {{{&one, 20ms}, {&four, 100ms}},
       10,
       {R"(pass time: 0.120 s when every device answers, 4.020 s when device "four" goes silent (4 registers, 1 s each); sample_rate is 10 s)"}},
      {{{&one, 20ms}, {&four, 100ms}},
       3,
       {R"(pass time: 0.120 s when every device answers, 4.020 s when device "four" goes silent (4 registers, 1 s each); sample_rate is 3 s)",
        R"(warning: device "four" going silent would stretch the time from one pass to the next from 3.120 s to 7.020 s, more than twice: every other device is read that much less often)"}},
      // A device's own time counts: silent, a slow one would take less than it does now.
      {{{&one, 1500ms}}, 0,
       {R"(pass time: 1.500 s when every device answers, 1.000 s when device "one" goes silent (1 register, 1 s each); sample_rate is 0 s)"}},
      // Devices already silent: the pass as it is now and where it waited; their time-outs
      // do not count as answering, and the device that costs most is named, not the first.
      {{{&one, 20ms}, {&four, 3010ms, 3}},
       10,
       {R"(pass time: 3.030 s now, with 3 reads timed out on device "four"; 0.030 s when every device answers, 4.020 s when device "four" goes silent (4 registers, 1 s each); sample_rate is 10 s)"}},
      {{{&one, 1010ms, 1}, {&four, 2050ms, 2}, {&one, 10ms}},
       10,
       {R"(pass time: 3.070 s now, with 3 reads timed out on device "one", device "four"; 0.070 s when every device answers, 4.020 s when device "four" goes silent (4 registers, 1 s each); sample_rate is 10 s)"}},
      // Of two that cost the same, the one with more registers.
      {{{&two, 0ms}, {&four, 2000ms}},
       10,
       {R"(pass time: 2.000 s when every device answers, 4.000 s when device "four" goes silent (4 registers, 1 s each); sample_rate is 10 s)"}},
      // Twice the period exactly is not more than twice.
      {{{&one, 500ms}}, -1,
       {R"(pass time: 0.500 s when every device answers, 1.000 s when device "one" goes silent (1 register, 1 s each); sample_rate is -1 s)"}},
  };
  // The whole list is compared, so a warning too many fails just as a missing one does. Without
  // devices there is no line at all, not even a pass time of zero.
  for (const budget_case& c : cases) EXPECT_EQ(pass_budget_lines(c.times, c.sample_rate), c.lines) << c.sample_rate;
}

TEST(ProbeDescriptorBudget, StandardStreamsAndTheStoresReserveComeOff) {
  struct budget_case {
    std::uint64_t hard_limit;
    std::uint64_t devices;
  };
  // From 128 upwards 35 descriptors come off, the 3 standard streams and 32 for the store. Under a
  // low limit the reserve shrinks so that devices still get a share: 20 - 3 - 5 = 12 and 8 - 3 - 2
  // = 3. Limits of 0 and 3 give 0, so the unsigned subtraction must not wrap round to a huge
  // number.
  const budget_case cases[] = {
      {0, 0}, {3, 0}, {4, 0}, {8, 3}, {20, 12}, {128, 93}, {1024, 989}, {524288, 524253},
  };
  for (const budget_case& c : cases) EXPECT_EQ(device_connections_within(c.hard_limit), c.devices) << c.hard_limit;
}

TEST(ProbeRepeatedNames, EachOnceInTheOrderOfItsFirstOccurrence) {
  struct names_case {
    std::vector<std::string_view> names;
    std::vector<std::pair<std::size_t, std::size_t>> repeated;  // first index, count
  };
  // In the third row b first stands at 0 and comes three times, a first stands at 1 and comes
  // twice, so b leads although a sorts before it, and c is left out because it comes once. An
  // empty name is counted like any other.
  const names_case cases[] = {
      {{}, {}},
      {{"a", "b", "c"}, {}},
      {{"b", "a", "b", "a", "b", "c"}, {{0, 3}, {1, 2}}},
      {{"x", "", "y", ""}, {{1, 2}}},
  };
  for (const names_case& c : cases) {
    std::vector<std::pair<std::size_t, std::size_t>> got;
    // Copied into pairs so that indices, counts and their order are compared in one go.
    for (const repeated_name& r : repeated_names(c.names)) got.emplace_back(r.First, r.Count);
    EXPECT_EQ(got, c.repeated) << c.names.size();
  }
}

TEST(ProbeKeyUse, SlaveAddressThatIsNotTheUnitAsked) {
  struct slave_case {
    std::int64_t slave_address;
    // nullopt stands for settings without a unit_id. 0 is a unit that can be asked for, so the two
    // must not be treated alike.
    std::optional<std::int64_t> unit_id;
    std::string warning;  // empty: none
  };
  const std::string start = R"(warning: device "m" has slave_address )";
  // The address is compared with the unit that requests really go to, so 85 is silent alone but
  // warned of beside unit_id 1. The advice to write a unit_id is given for 1 and 255 but not for
  // 300 and -1, which lie outside 0 to 255 and would not be accepted there. A slave_address of 0
  // without a unit_id gives no warning.
  const slave_case cases[] = {
      {0, std::nullopt, ""},
      {85, std::nullopt, ""},
      {1, std::nullopt,
       start + R"(1, which fieldpoll does not use: every request goes to unit 85; to address unit 1, write "unit_id": 1 in its modbus settings)"},
      {255, std::nullopt,
       start + R"(255, which fieldpoll does not use: every request goes to unit 85; to address unit 255, write "unit_id": 255 in its modbus settings)"},
      {300, std::nullopt, start + "300, which fieldpoll does not use: every request goes to unit 85"},
      {-1, std::nullopt, start + "-1, which fieldpoll does not use: every request goes to unit 85"},
      {7, 7, ""},
      {85, 1, start + "85, which fieldpoll does not use: every request goes to its unit_id 1"},
      {3, 0, start + "3, which fieldpoll does not use: every request goes to its unit_id 0"},
      {3, 256, ""},  // the device is left out, which -check reports
  };
  for (const slave_case& c : cases) {
    device d = named_device("m");
    d.Modbus.SlaveAddress = c.slave_address;
    d.Modbus.UnitId = c.unit_id;
    EXPECT_EQ(slave_address_warning(d).value_or(""), c.warning) << c.slave_address;
  }
}

TEST(ProbeKeyUse, TypeNamingAFormatTheQuantityDoesNotRead) {
  struct type_case {
    std::string type;
    std::int64_t quantity;
    std::string format;  // the register's format key
    std::string table;
    std::string warning;  // after the register's label; empty: none
  };
  // The middle of the message, which says how the register is read now; without a format that
  // follows from the quantity. A row puts the type as written in front of it and the advice
  // behind.
  const std::string q2 = R"(, but quantity 2 is read as a signed 32-bit integer, high word first: to read it as )";
  const std::string q1 = R"(, but quantity 1 is read as an unsigned 16-bit integer: to read it as )";
  // Upper and lower case are alike, and other names are known: INT32 agrees with quantity 2 and is
  // silent, Float is quoted as written but advised as float32, and double becomes float64. Text
  // that names no format, such as energy counter, is left alone. The number of registers is added
  // when the format needs another count than the quantity given, so uint32 gets it at quantity 1
  // but not at quantity 2.
  const type_case cases[] = {
      {"uint16", 1, "", "", ""},
      {"INT32", 2, "", "", ""},
      {"", 2, "", "", ""},
      {"energy counter", 2, "", "", ""},
      {"uint32", 2, "", "", R"( has type "uint32")" + q2 + R"(uint32, write "format": "uint32")"},
      {"Float", 2, "", "", R"( has type "Float")" + q2 + R"(float32, write "format": "float32")"},
      {"float32", 2, "", "input", R"( has type "float32")" + q2 + R"(float32, write "format": "float32")"},
      {"int16", 1, "", "", R"( has type "int16")" + q1 + R"(int16, write "format": "int16")"},
      {"uint32", 1, "", "", R"( has type "uint32")" + q1 + R"(uint32, write "format": "uint32" (2 registers))"},
      {"uint16", 2, "", "", R"( has type "uint16")" + q2 + R"(uint16, write "format": "uint16" (1 register))"},
      {"double", 2, "", "", R"( has type "double")" + q2 + R"(float64, write "format": "float64" (4 registers))"},
      {"uint32", 2, "uint32", "", ""},  // read as named
      {"float", 2, "int32", "", ""},    // the format decides; the type stays free text
      {"float", 3, "", "", ""},         // never stored, said elsewhere
      {"float", 1, "", "coil", ""},     // a bit
      {"float", 2, "", "bogus", ""},    // left out, which -check reports
  };
  for (const type_case& c : cases) {
    register_ r = register_of(c.quantity);
    r.Type = c.type;
    r.Format = c.format;
    r.Table = c.table;
    const device d = named_device("m", {r});
    // The label goes in front of an expected warning only, so that an empty text keeps its meaning
    // of none.
    const std::string want = c.warning.empty() ? "" : R"(warning: device "m" register "r")" + c.warning;
    EXPECT_EQ(register_type_warning(d, r).value_or(""), want) << c.type << " " << c.quantity;
  }
}

// A register with a format (or a bit) reads with factor 1 when it has none, and its count
// follows the format: only the plain decoding (no format) needs a factor and a quantity of 1 or 2.
TEST(ProbeConfigWarnings, FactorAndQuantityTrapsFollowTheDecoding) {
  struct trap_case {
    std::string register_json;
    std::vector<std::string> warnings;
  };
  // The first two rows tell a factor left out from a factor of 0 written down: with a format the
  // first is harmless, while the second still makes each reading 0 and is warned of. The last two
  // have no format, so the missing factor and the quantity of 4 both matter.
  const trap_case cases[] = {
      {R"({"name": "v", "table": "input", "address": 0, "format": "float32", "byte_order": "CDAB"})", {}},
      {R"({"name": "v", "address": 0, "format": "uint64", "factor": 0})",
       {R"(warning: device "m" register "v" has factor 0: every reading is 0)"}},
      {R"({"name": "c", "table": "coil", "address": 3})", {}},
      {R"({"name": "p", "address": 0, "quantity": 2})", {R"(warning: device "m" register "p" has no factor: every reading is 0)"}},
      {R"({"name": "p", "address": 0, "quantity": 4, "factor": 1})",
       {R"(warning: device "m" register "p" has quantity 4: only 1 or 2 registers make a value, so it is never stored)"}},
  };
  for (const trap_case& c : cases) {
    // Fresh for each case, so that nothing noted for one register reaches the next. The notes pass
    // from the decoder to config_warnings together with the configuration.
    config cfg;
    config_notes notes;
    const std::string text = R"({"sample_rate": 5, "devices": [{"name": "m", "modbus": {"protocol": "tcp", "host": "h", "port": 502}, "registers": [)" +
                             c.register_json + "]}]}";
    // A register that did not decode would leave nothing to judge, so the test ends here and shows
    // the JSON.
    ASSERT_TRUE(decode_config(text, cfg, &notes).ok()) << text;
    std::vector<std::string> traps;
    for (const std::string& w : config_warnings(cfg, notes, "x.json", std::nullopt)) {
      // The small configuration may draw other warnings too, and those are passed over. The traps
      // are recognised by saying that a register has something, so a new one without that word
      // would go unseen here.
      if (w.find(" has ") != std::string::npos) traps.push_back(w);
    }
    EXPECT_EQ(traps, c.warnings) << c.register_json;
  }
}

TEST(ProbeStoreSettings, AnEmptyOrganisationOrBucketFailsEveryWrite) {
  // The organisation and the bucket stay untouched at first, which stands for keys left out. The
  // three checks share this object, so each one builds on the fields set before it.
  config cfg;
  cfg.InfluxdbHost = "127.0.0.1";
  cfg.InfluxdbPort = 8086;
  EXPECT_EQ(store_settings_warnings(cfg), std::vector<std::string>{}) << "absent: vantor and home";
  cfg.InfluxdbOrg = "";
  cfg.InfluxdbBucket = "";
  // An empty text that was set differs from a key left out: no default takes its place. The list
  // is compared in order, the organisation before the bucket.
  EXPECT_EQ(store_settings_warnings(cfg),
            (std::vector<std::string>{
                R"(influxdb_org is empty: every write fails; write the store's organisation, or leave the key out for "vantor")",
                R"(influxdb_bucket is empty: every write fails; write the store's bucket, or leave the key out for "home")"}));
  // A space and a slash cannot stand as they are inside one part of a URL, which makes them good
  // examples of names that look doubtful but need no warning.
  cfg.InfluxdbOrg = "my org";
  cfg.InfluxdbBucket = "a/b";
  EXPECT_EQ(store_settings_warnings(cfg), std::vector<std::string>{}) << "any other name is escaped into the URL";
}

}  // namespace
}  // namespace fieldpoll::probe
