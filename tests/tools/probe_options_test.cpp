// The probe's command line, and how a raw range is split into requests and shown.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "probe/probe_options.h"
#include "probe/raw_registers.h"
#include "tools/probe_peers.h"

namespace fieldpoll::probe {
namespace {

// Checks the two jobs of the probe that need no device: turning command-line words into options or
// an error text, and turning a raw range into a list of requests and a printed table. The tests
// walk tables of cases, so a new rule is usually one more row. The parsing tests go through this
// wrapper, which takes a braced list of words with no program name in front. Accepted lines are
// compared field by field and refused ones by their whole text, so a changed wording needs a
// change here. The raw tests call the splitting and table functions directly with fixed words.
result<probe_options> parse(const std::vector<std::string_view>& args) { return parse_probe_options(args); }

TEST(ProbeOptionParsing, ModesAndTheirOptions) {
  struct good_case {
    std::vector<std::string_view> args;
    probe_options want;
  };
  // Starts from default options and applies one case's changes, so a row names only what its words
  // set, and an option that also altered another compared field would show.
  const auto with = [](auto change) {
    probe_options o;
    change(o);
    return o;
  };
  // A -raw without a count reads two registers, so 100 becomes {100, 2}; 0x10:125 starts at 16,
  // since the address may be hexadecimal. A repeated flag keeps its last value: 0:65536 is
  // accepted as the whole address space and then replaced by 7:3, as discrete_input is by coil. An
  // empty value after -c or -device counts as given, unlike a flag left out. One or two dashes,
  // and a value after = or as the next word, mean the same.
  const good_case cases[] = {
      {{"-c", "a.json"}, with([](probe_options& o) { o.ConfigPath = "a.json"; })},
      {{"-c", ""}, with([](probe_options& o) { o.ConfigPath = ""; })},
      {{"-send", "--c=a.json"}, with([](probe_options& o) { o.ConfigPath = "a.json"; o.Send = true; })},
      {{"--check", "-c", "a.json"}, with([](probe_options& o) { o.ConfigPath = "a.json"; o.Check = true; })},
      {{"-raw", "100", "-host", "127.0.0.1:502"},
       with([](probe_options& o) { o.Raw = raw_range{100, 2}; o.HostPort = "127.0.0.1:502"; })},
      {{"-raw=0x10:125", "-host=[::1]:1502"},
       with([](probe_options& o) { o.Raw = raw_range{16, 125}; o.HostPort = "[::1]:1502"; })},
      {{"-c", "a.json", "-device", "", "-raw", "65535:1"},
       with([](probe_options& o) { o.ConfigPath = "a.json"; o.DeviceName = ""; o.Raw = raw_range{65535, 1}; })},
      {{"-raw", "0:65536", "-raw", "7:3", "-host", ":502"},
       with([](probe_options& o) { o.Raw = raw_range{7, 3}; o.HostPort = ":502"; })},
      {{"-raw", "0", "-host", "h:1", "-table", "input", "-unit=0"},
       with([](probe_options& o) { o.Raw = raw_range{0, 2}; o.HostPort = "h:1"; o.Table = register_table::input; o.UnitId = 0; })},
      {{"-table=discrete_input", "-raw", "0", "-c", "a.json", "-device", "m", "-unit", "255", "-table", "coil"},
       with([](probe_options& o) {
         o.Raw = raw_range{0, 2};
         o.ConfigPath = "a.json";
         o.DeviceName = "m";
         o.Table = register_table::coil;
         o.UnitId = 255;
       })},
  };
  for (const good_case& c : cases) {
    const auto got = parse(c.args);
    // value() below needs a success, so a refused line ends the test here. The first word labels
    // the case, which is why a row in this table needs at least one.
    ASSERT_TRUE(got.ok()) << c.args[0] << ": " << got.failure().text();
    const probe_options& o = got.value();
    EXPECT_EQ(o.ConfigPath, c.want.ConfigPath) << c.args[0];
    EXPECT_EQ(o.Send, c.want.Send) << c.args[0];
    EXPECT_EQ(o.Check, c.want.Check) << c.args[0];
    EXPECT_EQ(o.Raw, c.want.Raw) << c.args[0];
    EXPECT_EQ(o.DeviceName, c.want.DeviceName) << c.args[0];
    EXPECT_EQ(o.HostPort, c.want.HostPort) << c.args[0];
    EXPECT_EQ(o.Table, c.want.Table) << c.args[0];
    EXPECT_EQ(o.UnitId, c.want.UnitId) << c.args[0];
    EXPECT_FALSE(o.Help);
  }
  // Help ends the parsing: -raw has no -host here and -x is no flag, yet neither is reported. The
  // order matters, as the last row of the error cases shows, where -x comes before -h and is
  // refused.
  const auto help = parse({"-raw", "1", "-help", "-x"});
  ASSERT_TRUE(help.ok());
  EXPECT_TRUE(help.value().Help);
}

TEST(ProbeOptionParsing, ErrorTexts) {
  struct bad_case {
    std::vector<std::string_view> args;
    std::string error;
  };
  // Rows that break several rules fix which one is told: with -raw, -host and -device together it
  // is the clash of the two, not the missing -c. A range is checked in its parts and then as a
  // whole: in 1:65536 the address and the count are each allowed, but the last register would be 1
  // + 65536 - 1 = 65536, one past the end. Hexadecimal is for the address alone, so 100:0x10 is
  // refused at its count.
  const bad_case cases[] = {
      {{}, "missing -c CONFIG"},
      {{"-send"}, "missing -c CONFIG"},
      {{"-send=true", "-c", "a.json"}, "flag -send takes no value"},
      {{"-check"}, "missing -c CONFIG"},
      {{"-check=1", "-c", "a.json"}, "flag -check takes no value"},
      {{"-check", "-send", "-c", "a.json"}, "-check and -send do not go together"},
      {{"-check", "-raw", "1", "-host", "h:1"}, "-check and -raw do not go together"},
      {{"-raw"}, "flag needs an argument: -raw"},
      {{"-c", "a.json", "-device"}, "flag needs an argument: -device"},
      {{"-rawx", "1"}, "flag provided but not defined: -rawx"},
      {{"-raw", "100"}, "-raw needs -device NAME (with -c CONFIG) or -host HOST:PORT"},
      {{"-raw", "100", "-device", "m"}, "-device needs -c CONFIG"},
      {{"-raw", "100", "-host", "h:1", "-c", "a.json"}, "-host reads no configuration: leave out -c"},
      {{"-raw", "100", "-host", "h:1", "-device", "m"}, "-raw takes -device NAME or -host HOST:PORT, not both"},
      {{"-raw", "100", "-c", "a.json", "-device", "m", "-send"}, "-send and -raw do not go together"},
      {{"-c", "a.json", "-device", "m"}, "-device is only for -raw"},
      {{"-c", "a.json", "-host", "h:1"}, "-host is only for -raw"},
      {{"-raw", "", "-host", "h:1"}, "invalid value \"\" for flag -raw: the address is not a number from 0 to 65535"},
      {{"-raw", "65536", "-host", "h:1"},
       "invalid value \"65536\" for flag -raw: the address is not a number from 0 to 65535"},
      {{"-raw", "-1", "-host", "h:1"}, "invalid value \"-1\" for flag -raw: the address is not a number from 0 to 65535"},
      {{"-raw", "+1", "-host", "h:1"}, "invalid value \"+1\" for flag -raw: the address is not a number from 0 to 65535"},
      {{"-raw", "0x", "-host", "h:1"}, "invalid value \"0x\" for flag -raw: the address is not a number from 0 to 65535"},
      {{"-raw", "1 ", "-host", "h:1"}, "invalid value \"1 \" for flag -raw: the address is not a number from 0 to 65535"},
      {{"-raw", "100:0", "-host", "h:1"}, "invalid value \"100:0\" for flag -raw: the count is not a number from 1 to 65536"},
      {{"-raw", "100:", "-host", "h:1"}, "invalid value \"100:\" for flag -raw: the count is not a number from 1 to 65536"},
      {{"-raw", "100:0x10", "-host", "h:1"},
       "invalid value \"100:0x10\" for flag -raw: the count is not a number from 1 to 65536"},
      {{"-raw", "0:65537", "-host", "h:1"},
       "invalid value \"0:65537\" for flag -raw: the count is not a number from 1 to 65536"},
      {{"-raw", "65535:2", "-host", "h:1"}, "invalid value \"65535:2\" for flag -raw: the range ends past register 65535"},
      {{"-raw", "1:65536", "-host", "h:1"}, "invalid value \"1:65536\" for flag -raw: the range ends past register 65535"},
      {{"-raw", "1", "-host", "127.0.0.1"},
       "invalid value \"127.0.0.1\" for flag -host: address 127.0.0.1: missing port in address"},
      {{"-raw", "1", "-host", "::1:502"}, "invalid value \"::1:502\" for flag -host: address ::1:502: too many colons in address"},
      {{"-raw", "1", "-host", "h:70000"}, "invalid value \"h:70000\" for flag -host: address 70000: invalid port"},
      {{"-raw", "1", "-host", "h:1", "-table", "holding_registers"},
       "invalid value \"holding_registers\" for flag -table: the table is holding, input, coil or discrete_input"},
      {{"-raw", "1", "-host", "h:1", "-unit", "256"},
       "invalid value \"256\" for flag -unit: the unit identifier is a number from 0 to 255"},
      {{"-c", "a.json", "-unit", "1"}, "-table and -unit are only for -raw"},
      {{"-c", "a.json", "-table", "input"}, "-table and -unit are only for -raw"},
      {{"a.json"}, "unexpected argument: a.json"},
      {{"-x", "-h"}, "flag provided but not defined: -x"},
  };
  for (const bad_case& c : cases) {
    const auto got = parse(c.args);
    // The expected text labels the row, since the first row has no words to show. failure() is
    // read next, so a line that parses ends the test here.
    ASSERT_FALSE(got.ok()) << c.error;
    EXPECT_EQ(got.failure().text(), c.error);
  }
}

TEST(RawRegisters, RequestsOfAtMost125InOrder) {
  struct split_case {
    raw_range range;
    std::vector<register_span> want;
  };
  // The parts must cover the range without a gap or an overlap, each starting where the one before
  // it ended. The last row ends exactly at the top: 65400 + 125 = 65525, and the 11 from there end
  // at register 65535.
  const split_case cases[] = {
      {{100, 1}, {{100, 1}}},
      {{0, 125}, {{0, 125}}},
      {{0, 126}, {{0, 125}, {125, 1}}},
      {{65400, 136}, {{65400, 125}, {65525, 11}}},
  };
  for (const split_case& c : cases) EXPECT_EQ(split_into_reads(c.range), c.want) << c.range.Count;
  // The whole address space: 524 full requests cover 524 * 125 = 65500 registers, and the 525th
  // takes the other 36. The count 65536 does not fit in 16 bits, so a narrower type in the split
  // would show here.
  const auto all = split_into_reads({0, 65536});
  ASSERT_EQ(all.size(), 525u);
  EXPECT_EQ(all.back(), (register_span{65500, 36}));
  // Coils and discrete inputs are one bit each, so a request carries up to 2000 of them. Input
  // registers keep the limit of 125, which is why 126 of them need two requests.
  const std::vector<register_span> bits = {{0, 2000}, {2000, 2000}, {4000, 1}};
  EXPECT_EQ(split_into_reads({0, 4001}, register_table::coil), bits);
  EXPECT_EQ(split_into_reads({0, 4001}, register_table::discrete_input), bits);
  EXPECT_EQ(split_into_reads({0, 126}, register_table::input).size(), 2u);
}

TEST(RawRegisters, BitsAreAnAddressAndAValue) {
  // The first argument is the address of the first bit, and the later ones count up from it. Both
  // columns are seven wide and right-aligned; the exact text is compared because the padding is
  // part of the result.
  EXPECT_EQ(raw_bit_table(9, {1, 0}), "address  value\n      9      1\n     10      0\n");
}

TEST(RawRegisters, TableOfOneRegisterAndOfFloatsBeyondNumbers) {
  // A lone register has no neighbour, so the 32- and 64-bit columns hold dashes, while 0x8000
  // still reads as 32768 unsigned and -32768 signed. Comparing the whole text fixes the column
  // widths, which the comparison by cells further down cannot see.
  EXPECT_EQ(raw_table(65535, {0x8000}),
            "register     hex  uint16   int16        int32   int32/CDAB      uint32  uint32/CDAB          float32"
            "     float32/CDAB     float32/BADC     float32/DCBA                uint64           uint64/CDAB"
            "                   float64              float64/CDAB\n"
            "   65535  0x8000   32768  -32768            -            -           -            -                -"
            "                -                -                -                     -                     -"
            "                         -                         -\n");
  // Infinities both ways, NaNs of either sign, denormals; worked out with Python's struct.
  const std::vector<std::vector<std::string>> want = {
      test::raw_table_header,
      {"0", "0x7F80", "32640", "32640", "2139095040", "32640", "2139095040", "32640", "inf", "4.5738e-41",
       "-1.1663108e-38", "4.6096e-41", "9187343244122423232", "9205638563566223232", "1.4044490983911542e+306",
       "2.3872868885518597e+307"},
      {"1", "0x0000", "0", "0", "65408", "-8388608", "65408", "4286578688", "9.1656e-41", "-inf", "4.6275e-41",
       "-2.3418052e-38", "280927364186113", "421941873737728", "1.38796559621091e-309", "2.084669843556963e-309"},
      {"2", "0xFF80", "65408", "-128", "-8355904", "2143354752", "4286611392", "2143354752", "nan", "nan",
       "-2.3487106e-38", "-3.9922483", "-", "-", "-", "-"},
      {"3", "0x7FC0", "32704", "32704", "2143289345", "98240", "2143289345", "98240", "nan", "1.37664e-40", "-3.984436",
       "2.3647996e-38", "-", "-", "-", "-"},
      {"4", "0x0001", "1", "1", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
  };
  // The words are placed so that their pairs hit the special floats: 0x7F80 0x0000 is infinity in
  // order, and 0x0000 0xFF80 is minus infinity once swapped. Both readings of register 2 print as
  // nan, although 0xFF80 0x7FC0 has its sign bit set. A 64-bit value needs four words, so only
  // registers 0 and 1 have one, and register 4 has no partner at all.
  EXPECT_EQ(test::table_cells(raw_table(0, {0x7F80, 0x0000, 0xFF80, 0x7FC0, 0x0001})), want);
}

}  // namespace
}  // namespace fieldpoll::probe
