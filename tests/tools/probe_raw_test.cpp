// fieldpoll-probe -raw as a process against fieldpoll-sim and pymodbus: the table of a range
// of registers, the requests a long range is split into, failures and option errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "peers/pymodbus_device.h"
#include "support/child_process.h"
#include "support/temp_dir.h"
#include "tools/probe_peers.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using row = std::vector<std::string>;

// Runs the probe as a real process, lets it read ranges from simulated devices and compares what
// it prints with values worked out beforehand. The tests of the shared suite only read one
// simulator with a constant map, so their order does not matter; the tests that need other
// registers, tables or units start a device of their own. An argument list goes through run_probe
// and comes back as exit status, standard output and standard error. The output is split into
// cells to compare the values, and the padding lost in that step is checked apart by
// expect_aligned.
const row& header = raw_table_header;

// 100-101: 12.56 as a float, high word first; 102-103: 100000 low word first; 104: -2 in
// one word; 105-106: -2 in two words; 107-108: -100000 low word first; 109-110: -1.5 as a
// float, high word first.
const char* const sim_map = R"({"registers": [
  {"address": 100, "pattern": "constant", "value": 16712},
  {"address": 101, "pattern": "constant", "value": 62915},
  {"address": 102, "pattern": "constant", "value": 34464},
  {"address": 103, "pattern": "constant", "value": 1},
  {"address": 104, "pattern": "constant", "value": -2},
  {"address": 105, "words": 2, "pattern": "constant", "value": -2},
  {"address": 107, "pattern": "constant", "value": 31072},
  {"address": 108, "pattern": "constant", "value": -2},
  {"address": 109, "pattern": "constant", "value": 49088},
  {"address": 110, "pattern": "constant", "value": 0}
]})";

// Worked out apart from the probe (Python's struct module, floats in the shortest text
// that reads back, fixed or scientific, whichever is shorter).
const std::vector<row> sim_rows = {
    {"100", "0x4148", "16712", "16712", "1095300547", "-171753144", "1095300547", "4123214152", "12.56", "-4.9503025e+32", "198415.83", "-490.56448", "4704280030914543617", "429500852814152", "3271559.051757813", "2.1220161623499e-309"},
    {"101", "0xF5C3", "62915", "-2621", "-171735392", "-2036271677", "4123231904", "2258695619", "-4.95717e+32", "-6.0546425e-35", "-491.2541", "-2.2830156e-19", "17709146181503942654", "18446181130309793219", "-1.8763630654639423e+259", "nan"},
    {"102", "0x86A0", "34464", "-31072", "-2036334591", "100000", "2258632705", "100000", "-6.0185317e-35", "1.4013e-40", "-2.2701145e-19", "2.3625057e-38", "9700753605945917439", "18446744065119717024", "-9.025989094867925e-277", "nan"},
    {"103", "0x0001", "1", "1", "131070", "-131071", "131070", "4294836225", "1.83668e-40", "nan", "2.3692838e-38", "-1.6947917e+38", "562945658454014", "18446462598732709889", "2.78132110317608e-309", "nan"},
    {"104", "0xFFFE", "65534", "-2", "-65537", "-2", "4294901759", "4294967294", "nan", "nan", "-1.7014117e+38", "nan", "18446462598732740960", "8746271947035246590", "nan", "4.708629987024695e+276"},
    {"105", "0xFFFF", "65535", "-1", "-2", "-65537", "4294967294", "4294901759", "nan", "nan", "nan", "-1.7014117e+38", "18446744067156017150", "18446314581274853375", "nan", "nan"},
    {"106", "0xFFFE", "65534", "-2", "-100000", "2036400126", "4294867296", "2036400126", "nan", "7.3016665e+34", "-1.6972703e+38", "7.2056464e+19", "18446314581274836928", "13817325125195857918", "nan", "-0.13281231810287858"},
    {"107", "0x7960", "31072", "31072", "2036400126", "-100000", "2036400126", "4294867296", "7.3016665e+34", "nan", "7.2056464e+19", "-1.6972703e+38", "8746271945957310464", "210835649493344", "4.708628926308334e+276", "1.041666513332877e-309"},
    {"108", "0xFFFE", "65534", "-2", "-81984", "-1077870594", "4294885312", "3217096702", "nan", "-1.5078123", "-1.6997697e+38", "-5.9998775", "-", "-", "-", "-"},
    {"109", "0xBFC0", "49088", "-16448", "-1077936128", "49088", "3217031168", "49088", "-1.5", "6.8787e-41", "-5.96875", "6.9144e-41", "-", "-", "-", "-"},
    {"110", "0x0000", "0", "0", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"},
};

// Every column ends at the same place on every line: the columns are aligned.
void expect_aligned(const std::string& out) {
  // Collects the index of each cell's last character, which is the right edge of its column. The
  // first line sets the edges and the later ones must have the same, in number too: a heading of
  // address and value in seven-wide columns gives 6 and 13, and so must a line with 9 and 1 below
  // it. An empty output checks nothing, so callers compare the cells first.
  std::vector<std::size_t> ends;
  for (const std::string& line : lines_of(out)) {
    std::vector<std::size_t> line_ends;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // A cell ends at a character that is not a blank and has a blank or the end of the line
      // after it. The end is tested first, so that line[i + 1] stays inside the line.
      if (line[i] != ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) line_ends.push_back(i);
    }
    if (ends.empty()) ends = line_ends;
    EXPECT_EQ(line_ends, ends) << line;
  }
}

// The same text serves as the value of -host and inside the expected errors, since the probe names
// the host as it was given.
std::string host_of(int port) { return "127.0.0.1:" + std::to_string(port); }

class ProbeRawTest : public sim_suite<ProbeRawTest> {
 public:
  // Public because the base class reads it as Suite::map when it starts the simulator.
  static constexpr const char* const& map = sim_map;
};

TEST_F(ProbeRawTest, ShowsEachRegisterAndPairInEveryReading) {
  // Port 1 marks the wrong entries: a probe that took the first device, or the later one of the
  // two meters, would not reach the simulator, whose port stands only in the middle entry.
  const temp_file config(with_port(R"({"devices": [
      {"name": "other", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": 1}},
      {"name": "meter", "modbus": {"protocol": "TCP", "host": "127.0.0.1", "port": PORT}},
      {"name": "meter", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": 1}}]})",
                                   sim_->port()));
  struct way {
    const char* what;
    std::vector<std::string> args;
  };
  // A device left out by its protocol is read all the same; the first of a name is taken.
  const way ways[] = {
      {"by address", {"-raw", "100:11", "-host", host_of(sim_->port())}},
      {"by device name", {"-raw=100:11", "-c", config.path(), "-device", "meter"}},
      {"hexadecimal address", {"--raw", "0x64:11", "-device=meter", "-c", config.path()}},
  };
  for (const way& w : ways) {
    const run_result r = run_probe(w.args);
    EXPECT_TRUE(r.status.exited && r.status.code == 0) << w.what << ": " << r.status.code << "\n" << r.err;
    // Standard error has to stay empty, so neither the protocol written as TCP nor the name used
    // twice may cause a remark in this mode.
    EXPECT_EQ(r.err, "") << w.what;
    std::vector<row> expected = {header};
    expected.insert(expected.end(), sim_rows.begin(), sim_rows.end());
    EXPECT_EQ(table_cells(r.out), expected) << w.what << "\n" << r.out;
    // Splitting into cells has dropped the blanks, so the alignment is checked on the text as
    // printed.
    expect_aligned(r.out);
  }
}

TEST_F(ProbeRawTest, DefaultCountIsOnePair) {
  const run_result r = run_probe({"-raw", "100", "-host", host_of(sim_->port())});
  EXPECT_TRUE(r.status.exited && r.status.code == 0) << r.err;
  // Registers 100 and 101 are read, so the row of 100 keeps its 32-bit columns from the full table
  // and loses only the last four. The row of 101 has dashes from int32 on, although the simulator
  // also holds register 102: the table pairs only what was read.
  row pair = sim_rows[0];
  std::fill(pair.end() - 4, pair.end(), "-");  // no 64-bit value in two registers
  const std::vector<row> expected = {header, pair,
                                     {"101", "0xF5C3", "62915", "-2621", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-", "-"}};
  EXPECT_EQ(table_cells(r.out), expected) << r.out;
}

TEST_F(ProbeRawTest, FailuresGoToStandardErrorAsTheProbeReportsThem) {
  // A free port has no listener, so the connection is refused and the probe fails before it can
  // ask for a register.
  const int nobody = free_tcp_port();
  const std::string sim = host_of(sim_->port());
  struct failure_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<row> rows;  // what standard output still shows
    std::string err;
  };
  // A failed connection is reported for the host alone, a refused read with the range that was
  // asked for. In the second case 108 to 110 are in the map and only 111 is not, but a request is
  // answered as a whole, so none of the four is shown and the message names 108 to 111.
  const failure_case cases[] = {
      {"nothing listening", {"-raw", "100:2", "-host", host_of(nobody)}, {},
       "error: host \"" + host_of(nobody) + "\": failed to connect: dial tcp " + host_of(nobody) +
           ": connect: connection refused\n"},
      {"a register outside the map", {"-raw", "108:4", "-host", sim}, {},
       "error: host \"" + sim + "\" registers 108 to 111: failed to read: illegal data address\n"},
  };
  for (const failure_case& c : cases) {
    const run_result r = run_probe(c.args);
    EXPECT_TRUE(r.status.exited && r.status.code == 1) << c.what << ": " << r.status.code;
    // When the first request fails, not even the header is printed.
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST_F(ProbeRawTest, ADeviceTheConfigurationDoesNotHold) {
  const temp_file config(R"({"devices": [{"name": "meter"}]})");
  // Names are matched with their case, so Meter does not find meter. The entry gets by without
  // modbus settings, because the lookup fails before a connection would use them.
  const run_result r = run_probe({"-raw", "100", "-c", config.path(), "-device", "Meter"});
  EXPECT_TRUE(r.status.exited && r.status.code == 1) << r.status.code;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: no device \"Meter\" in " + config.path() + "\n");
}

// 130 registers in the map: a read of 200 is split into 125 and 75, and the second
// request fails; the first one's registers are shown, the last without a pair.
TEST(ProbeRawSplit, ShowsWhatWasReadBeforeAFailedRequest) {
  std::string map = R"({"registers": [)";
  // Each value is three times its address, so a row can be checked against its own number and a
  // shifted table would show. The comma goes in front of each entry but the first.
  for (int a = 0; a < 130; ++a) map += (a ? "," : "") + std::string(R"({"address": )") + std::to_string(a) +
                                       R"(, "pattern": "constant", "value": )" + std::to_string(a * 3) + "}";
  const sim_device sim(map + "]}");
  ASSERT_NE(sim.port(), 0) << sim.log();
  // The second request asks for 125 to 199, of which the map holds only 125 to 129. It fails as a
  // whole, so those five are not shown either.
  const run_result r = run_probe({"-raw", "0:200", "-host", host_of(sim.port())});
  EXPECT_TRUE(r.status.exited && r.status.code == 1) << r.status.code;
  EXPECT_EQ(r.err, "error: host \"" + host_of(sim.port()) + "\" registers 125 to 199: failed to read: illegal data address\n");
  const std::vector<row> rows = table_cells(r.out);
  // The header and the 125 registers of the first request. The number is asserted because the rows
  // are indexed below.
  ASSERT_EQ(rows.size(), 126u) << r.out;
  for (std::size_t a = 0; a < 125; ++a) {
    ASSERT_EQ(rows[a + 1].size(), header.size()) << a;
    EXPECT_EQ(rows[a + 1][0], std::to_string(a));
    EXPECT_EQ(rows[a + 1][2], std::to_string(a * 3));
  }
  // The header shifts the rows by one, so row 124 is register 123. It holds 369 and its neighbour
  // 372, and with the high word first int32 is 369 * 65536 + 372 = 24183156. Register 124 gets a
  // dash below because 125 belongs to the failed request.
  EXPECT_EQ(rows[124][4], std::to_string((123 * 3 << 16) | (124 * 3)));  // the pair 123, 124
  EXPECT_EQ(rows[125][4], "-");
}

// pymodbus serves registers 0..299 with (address * 7 + 0x1234) & 0xffff: a read of all of
// them takes three requests, and pairs across the requests' borders are shown too.
TEST(ProbeRawPymodbus, ReadsARangeLongerThanOneRequest) {
  const int port = free_tcp_port();
  // The largest value is 299 * 7 + 4660 = 6753, so the mask cuts nothing off here. Neighbours
  // differ by 7, which tells a pair in order from a swapped one.
  const auto served = [](std::uint32_t a) { return static_cast<std::uint16_t>((a * 7 + 0x1234) & 0xffff); };
  std::vector<std::uint16_t> values;
  for (std::uint32_t a = 0; a < 300; ++a) values.push_back(served(a));
  child_process device(pymodbus_device_argv(port, values));
  run_result r;
  // The device needs time to start listening, so the probe is run again until it succeeds or 15
  // seconds have passed. r stands outside the lambda and keeps the last run, which the checks
  // below read.
  const bool up = wait_until([&] {
    r = run_probe({"-raw", "0:300", "-host", host_of(port)});
    return r.status.exited && r.status.code == 0;
  }, 15s);
  ASSERT_TRUE(up) << r.err << device.stderr_text();
  EXPECT_EQ(r.err, "");
  const std::vector<row> rows = table_cells(r.out);
  ASSERT_EQ(rows.size(), 301u);
  EXPECT_EQ(rows[0], header);
  for (std::uint32_t a = 0; a < 300; ++a) {
    const row& cells = rows[a + 1];
    ASSERT_EQ(cells.size(), header.size()) << a;
    EXPECT_EQ(cells[0], std::to_string(a));
    EXPECT_EQ(cells[2], std::to_string(served(a))) << a;
    // The expected pairs come from the formula alone, which knows nothing of requests: address 124
    // takes its partner from the second request and 249 from the third. For address 0 they are
    // 4660 * 65536 + 4667 = 305402427 and, swapped, 305861172. The words are far below 0x8000, so
    // the shift stays within int and the text equals that of the unsigned columns 6 and 7. The
    // last address has no partner and shows dashes.
    const std::string hl = a + 1 < 300 ? std::to_string((served(a) << 16) | served(a + 1)) : "-";
    const std::string lh = a + 1 < 300 ? std::to_string((served(a + 1) << 16) | served(a)) : "-";
    EXPECT_EQ(cells[6], hl) << a;
    EXPECT_EQ(cells[7], lh) << a;
  }
  expect_aligned(r.out);
}

// A word-swapped float32 voltage in the input registers of unit 7, a coil beside it: the
// column named float32/CDAB shows the voltage as Python's struct packed it, -table coil
// the bit, and unit 85 (the default) is not there at all.
TEST(ProbeRawPymodbus, ReadsAnyTableOfAnyUnitAndNamesTheColumnToConfigure) {
  const int port = free_tcp_port();
  // Declared before the device and so destroyed after it, which keeps the values file in place for
  // as long as the process object lives.
  const temp_dir dir("probe-raw-tables");
  // 230.1 is 0x4366199A as a float32, so with the low word first input register 0 holds 0x199A and
  // register 1 holds 0x4366. The two coils hold different bits, so that a reversed order would
  // show.
  child_process device(pymodbus_values_argv(port, {{7, "input", 0, "float32", "CDAB", "230.1"}, {7, "coil", 0, "", "", "1"},
                                                   {7, "coil", 1, "", "", "0"}},
                                            dir.file("values.json")));
  run_result r;
  const bool up = wait_until([&] {
    r = run_probe({"-raw", "0:2", "-host", host_of(port), "-table", "input", "-unit", "7"});
    return r.status.exited && r.status.code == 0;
  }, 15s);
  ASSERT_TRUE(up) << r.err << device.stderr_text();
  const std::vector<row> rows = table_cells(r.out);
  ASSERT_EQ(rows.size(), 3u) << r.out;
  // The column is found by its heading, because the heading is what the test is about: the right
  // value under a wrong name would mislead whoever configures the register from it.
  const auto column = std::find(header.begin(), header.end(), "float32/CDAB") - header.begin();
  EXPECT_EQ(rows[1][static_cast<std::size_t>(column)], "230.1") << r.out;
  // Column 8 is float32 with the words in order. Without this check, a probe that swapped the
  // words in both columns would pass.
  EXPECT_NE(rows[1][8], "230.1") << "the words in their order are not the voltage";

  // No waiting is needed, as the device has answered by now. Bits have a table of their own with
  // two columns, so all of it is compared.
  const run_result coils = run_probe({"-raw", "0:2", "-host", host_of(port), "-table", "coil", "-unit", "7"});
  EXPECT_EQ(coils.status.code, 0) << coils.err;
  EXPECT_EQ(table_cells(coils.out), (std::vector<row>{{"address", "value"}, {"0", "1"}, {"1", "0"}}));

  const run_result other_unit = run_probe({"-raw", "0:2", "-host", host_of(port), "-table", "input"});
  EXPECT_EQ(other_unit.status.code, 1);
  // rfind with position 0 can match only at the very start, so this tests a prefix: the host, the
  // table and the range are fixed, while the reason for the failure is left open.
  EXPECT_EQ(other_unit.err.rfind("error: host \"" + host_of(port) + "\" input registers 0 to 1: failed to read: ", 0), 0u)
      << other_unit.err;
}

}  // namespace
}  // namespace fieldpoll::test
