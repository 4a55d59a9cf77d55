// fieldpoll-probe -raw as a process against fieldpoll-sim and pymodbus: the table of a range
// of registers, the requests a long range is split into, failures and option errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/pymodbus_device.h"
#include "support/child_process.h"
#include "tools/probe_peers.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using row = std::vector<std::string>;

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

// Worked out apart from the probe (Python's struct module).
const std::vector<row> sim_rows = {
    {"100", "0x4148", "16712", "16712", "1095300547", "-171753144", "1095300547", "4123214152", "12.56", "-4.9503025e+32"},
    {"101", "0xF5C3", "62915", "-2621", "-171735392", "-2036271677", "4123231904", "2258695619", "-4.95717e+32", "-6.0546425e-35"},
    {"102", "0x86A0", "34464", "-31072", "-2036334591", "100000", "2258632705", "100000", "-6.0185317e-35", "1.4013e-40"},
    {"103", "0x0001", "1", "1", "131070", "-131071", "131070", "4294836225", "1.83668e-40", "nan"},
    {"104", "0xFFFE", "65534", "-2", "-65537", "-2", "4294901759", "4294967294", "nan", "nan"},
    {"105", "0xFFFF", "65535", "-1", "-2", "-65537", "4294967294", "4294901759", "nan", "nan"},
    {"106", "0xFFFE", "65534", "-2", "-100000", "2036400126", "4294867296", "2036400126", "nan", "7.3016665e+34"},
    {"107", "0x7960", "31072", "31072", "2036400126", "-100000", "2036400126", "4294867296", "7.3016665e+34", "nan"},
    {"108", "0xFFFE", "65534", "-2", "-81984", "-1077870594", "4294885312", "3217096702", "nan", "-1.5078123"},
    {"109", "0xBFC0", "49088", "-16448", "-1077936128", "49088", "3217031168", "49088", "-1.5", "6.8787e-41"},
    {"110", "0x0000", "0", "0", "-", "-", "-", "-", "-", "-"},
};

// Every column ends at the same place on every line: the columns are aligned.
void expect_aligned(const std::string& out) {
  // A cell ends at a character followed by a blank or by the end of the line: " ab  c" ends cells
  // at 2 and 5. The first line, normally the header, sets the places that the later lines must
  // repeat exactly, so a missing or an extra cell fails as well as a shifted one.
  std::vector<std::size_t> ends;
  for (const std::string& line : lines_of(out)) {
    std::vector<std::size_t> line_ends;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] != ' ' && (i + 1 == line.size() || line[i + 1] == ' ')) line_ends.push_back(i);
    }
    if (ends.empty()) ends = line_ends;
    EXPECT_EQ(line_ends, ends) << line;
  }
}

std::string host_of(int port) { return "127.0.0.1:" + std::to_string(port); }

// Passing the class to its own base gives this suite a static sim_ of its own, not shared with
// other suites.
class ProbeRawTest : public sim_suite<ProbeRawTest> {
 public:
  // A reference, because sim_map is a const pointer that is not constexpr: its value cannot
  // initialise a constexpr pointer, but a reference to a static object can be constexpr. It has to
  // be public, since the base class reads it from outside.
  static constexpr const char* const& map = sim_map;
};

TEST_F(ProbeRawTest, ShowsEachRegisterAndPairInEveryReading) {
  // The entries that should not be chosen point to port 1, where the simulator does not listen, so
  // picking the wrong one cannot produce the expected table. The chosen "meter" spells its
  // protocol in capitals, which the collector would leave out.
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
    EXPECT_EQ(r.err, "") << w.what;
    // Eleven registers make twelve rows with the header. Register 110 is the last one read and has
    // no successor, so its pair columns hold "-".
    std::vector<row> expected = {header};
    expected.insert(expected.end(), sim_rows.begin(), sim_rows.end());
    EXPECT_EQ(table_cells(r.out), expected) << w.what << "\n" << r.out;
    expect_aligned(r.out);
  }
}

TEST_F(ProbeRawTest, DefaultCountIsOnePair) {
  const run_result r = run_probe({"-raw", "100", "-host", host_of(sim_->port())});
  EXPECT_TRUE(r.status.exited && r.status.code == 0) << r.err;
  // Without a count, 100 and 101 are read. Register 101 cannot reuse sim_rows[1], whose pair
  // columns come from 102, a register this request does not cover.
  const std::vector<row> expected = {header, sim_rows[0],
                                     {"101", "0xF5C3", "62915", "-2621", "-", "-", "-", "-", "-", "-"}};
  EXPECT_EQ(table_cells(r.out), expected) << r.out;
}

TEST_F(ProbeRawTest, FailuresGoToStandardErrorAsTheProbeReportsThem) {
  // The port was free when asked for, and the test relies on nothing taking it before the probe
  // connects.
  const int nobody = free_tcp_port();
  const std::string sim = host_of(sim_->port());
  struct failure_case {
    const char* what;
    std::vector<std::string> args;
    std::vector<row> rows;  // what standard output still shows
    std::string err;
  };
  // The second case asks for 108 to 111 while the map ends at 110. The device refuses the request
  // as a whole, so even the three registers that exist are not shown.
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
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
  }
}

TEST_F(ProbeRawTest, ADeviceTheConfigurationDoesNotHold) {
  const temp_file config(R"({"devices": [{"name": "meter"}]})");
  // "Meter" differs from the configured "meter" in case alone: device names are compared exactly.
  // The error quotes the name as typed and the path of the file searched.
  const run_result r = run_probe({"-raw", "100", "-c", config.path(), "-device", "Meter"});
  EXPECT_TRUE(r.status.exited && r.status.code == 1) << r.status.code;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: no device \"Meter\" in " + config.path() + "\n");
}

// 130 registers in the map: a read of 200 is split into 125 and 75, and the second
// request fails; the first one's registers are shown, the last without a pair.
TEST(ProbeRawSplit, ShowsWhatWasReadBeforeAFailedRequest) {
  // Register a holds a * 3, so each value tells which address it came from; the largest, 387, fits
  // one word.
  std::string map = R"({"registers": [)";
  for (int a = 0; a < 130; ++a) map += (a ? "," : "") + std::string(R"({"address": )") + std::to_string(a) +
                                       R"(, "pattern": "constant", "value": )" + std::to_string(a * 3) + "}";
  const sim_device sim(map + "]}");
  ASSERT_NE(sim.port(), 0) << sim.log();
  const run_result r = run_probe({"-raw", "0:200", "-host", host_of(sim.port())});
  EXPECT_TRUE(r.status.exited && r.status.code == 1) << r.status.code;
  // The error names the range of the request that failed, 125 to 199, and not the whole range
  // asked for. The device holds 125 to 129 but refuses the request because of the addresses after
  // them.
  EXPECT_EQ(r.err, "error: host \"" + host_of(sim.port()) + "\" registers 125 to 199: failed to read: illegal data address\n");
  const std::vector<row> rows = table_cells(r.out);
  // The header and the 125 registers of the first request, the most that one Modbus read may ask
  // for.
  ASSERT_EQ(rows.size(), 126u) << r.out;
  for (std::size_t a = 0; a < 125; ++a) {
    ASSERT_EQ(rows[a + 1].size(), header.size()) << a;
    EXPECT_EQ(rows[a + 1][0], std::to_string(a));
    EXPECT_EQ(rows[a + 1][2], std::to_string(a * 3));
  }
  // Row 0 is the header, so row 124 is register 123: 369 in the high word and 372 in the low word
  // make 24183156.
  EXPECT_EQ(rows[124][4], std::to_string((123 * 3 << 16) | (124 * 3)));  // the pair 123, 124
  // Register 124 would pair with 125, which belongs to the failed request.
  EXPECT_EQ(rows[125][4], "-");
}

// pymodbus serves registers 0..299 with (address * 7 + 0x1234) & 0xffff: a read of all of
// them takes three requests, and pairs across the requests' borders are shown too.
TEST(ProbeRawPymodbus, ReadsARangeLongerThanOneRequest) {
  const int port = free_tcp_port();
  // The largest value is 299 * 7 + 4660 = 6753, so the mask does not change any of the 300 values
  // and the top bit of a word stays clear. The shifts by 16 further down therefore stay positive
  // in an int.
  const auto served = [](std::uint32_t a) { return static_cast<std::uint16_t>((a * 7 + 0x1234) & 0xffff); };
  std::vector<std::uint16_t> values;
  for (std::uint32_t a = 0; a < 300; ++a) values.push_back(served(a));
  child_process device(pymodbus_device_argv(port, values));
  run_result r;
  // The test does not wait for a sign that the device is listening; it repeats the whole probe
  // until a run succeeds. r keeps the last run, so after a timeout the assertion shows the latest
  // error.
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
    // 300 registers are read as 125, 125 and 50, so the pairs 124/125 and 249/250 join words from
    // different requests. At address 0 the words are 4660 and 4667, and high word first gives 4660
    // * 65536 + 4667 = 305402427. Address 299 has no successor and shows "-".
    const std::string hl = a + 1 < 300 ? std::to_string((served(a) << 16) | served(a + 1)) : "-";
    const std::string lh = a + 1 < 300 ? std::to_string((served(a + 1) << 16) | served(a)) : "-";
    EXPECT_EQ(cells[6], hl) << a;
    EXPECT_EQ(cells[7], lh) << a;
  }
  expect_aligned(r.out);
}

}  // namespace
}  // namespace fieldpoll::test
