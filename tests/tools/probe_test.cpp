// fieldpoll-probe as a process against fieldpoll-sim: the lines it prints, what it says
// about failed devices and refused points, its warnings and its exit statuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/loopback.h"
#include "tools/probe_peers.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;

// The values are picked for how they read back. 65534 and 32768 lie above 32767, so a signed
// 16-bit reading would print them as negative; the pair at 110 is expected back as a negative
// number; and 100000 needs both of its words. Address 500 has to stay unmapped, because the
// failed-read cases rely on the simulator refusing it.
const char* const sim_map = R"({"registers": [
  {"address": 100, "pattern": "constant", "value": 65534},
  {"address": 101, "pattern": "constant", "value": 32768},
  {"address": 110, "words": 2, "pattern": "constant", "value": -2},
  {"address": 112, "words": 2, "pattern": "constant", "value": 100000}
]})";

// A device on the simulator (its port written PORT); `registers` is the JSON array's inside.
std::string device_json(const std::string& name, const std::string& protocol, const std::string& registers) {
  // Names and protocols go in raw, so a caller must pass text that is already escaped for JSON.
  // PORT stands without quotes: the result is not valid JSON until with_port puts a number there.
  return R"({"name": ")" + name + R"(", "type": "meter", "modbus": {"protocol": ")" + protocol +
         R"(", "host": "127.0.0.1", "port": PORT}, "registers": [)" + registers + "]}";
}

// The sample rate is passed as text and spliced in without quotes, so "0" and "-1" become JSON
// numbers. Empty `devices` gives an empty array. WarnsOfEachConfigurationTrap searches standard
// error for the default token, so changing the word here means changing it there too.
std::string config_json(const std::string& devices, const std::string& sample_rate = "5",
                        const std::string& token = "secret") {
  return R"({"sample_rate": )" + sample_rate + R"(, "influxdb_host": "127.0.0.1", "influxdb_port": 8086, )" +
         R"("influxdb_token": ")" + token + R"(", "devices": [)" + devices + "]}";
}

// Factor 1 on register 101 gives "meter v=32768", the line that the failure cases look for to show
// that the rest of a configuration was still read.
const std::string good_register = R"({"name": "v", "address": 101, "quantity": 1, "factor": 1})";
// Built at start-up from good_register, so it must stay below it: globals of one file are
// initialised in the order of their definition.
const std::string good_device = device_json("meter", "tcp", good_register);

// Each test writes a configuration that points at the suite's simulator, sim_, runs the probe as a
// process and judges its two output streams and its exit status.
class ProbeTest : public sim_suite<ProbeTest> {
 public:
  // A reference, because sim_map is a const pointer but not constexpr: its value cannot initialise
  // a constexpr pointer, while binding to an object of static storage is a constant expression.
  static constexpr const char* const& map = sim_map;

 protected:
  // The file stays in scope until run_probe has returned the exit status, so the process can open
  // it at any time in its run. The default mode 0600 keeps the warning about a readable token out
  // of tests that are not about it.
  run_result probe(const std::string& config, mode_t mode = 0600) {
    const temp_file file(with_port(config, sim_->port()), mode);
    return run_probe({"-c", file.path()});
  }
};

// Covers the whole good path with two devices: escaping of the space in a name, one- and
// two-register values, factors, the order of fields and lines, and the time stamps.
TEST_F(ProbeTest, PrintsTheLineOfEachDeviceInOrder) {
  // Address 65636 reads register 100: only the low 16 bits go to the device.
  const std::string config = config_json(
      device_json("Heat Pump", "tcp",
                  R"({"name": "power", "address": 65636, "quantity": 1, "factor": 0.1},
                     {"name": "energy", "address": 112, "quantity": 2, "factor": 0.01},
                     {"name": "delta", "address": 110, "quantity": 2, "factor": 0.1})") +
      ", " + good_device);
  // The wall clock is read on both sides of the run, so each printed time stamp must fall between
  // the two readings. A steady clock would not do, as its epoch is not that of the printed times.
  const auto before = std::chrono::system_clock::now();
  const run_result r = probe(config);
  const auto after = std::chrono::system_clock::now();

  ASSERT_TRUE(r.status.exited);
  EXPECT_EQ(r.status.code, 0) << r.err;
  // Standard error holds the pass time only (and the clock's warning on a machine whose
  // clock is not synchronised).
  EXPECT_EQ(without_clock_and_pass_time(r.err), std::vector<std::string>{}) << r.err;
  // The check above leaves pass-time lines out, so it would accept none or several of them; this
  // one asks for exactly one.
  EXPECT_EQ(lines_starting_with(r.err, pass_time_start).size(), 1u) << r.err;
  const std::vector<std::string> lines = lines_of(r.out);
  // Fatal on a mismatch, since the loop below indexes two lines and back() is undefined on an
  // empty string.
  ASSERT_EQ(lines.size(), 2u) << r.out;
  EXPECT_EQ(r.out.back(), '\n');
  // The long decimals are single-precision results written out in full: 65534 * 0.1 is nearest to
  // 6553.39990234375 as a float, and -2 * 0.1 to -0.20000000298023224. 100000 * 0.01 comes out as
  // exactly 1000 and is printed without a fraction.
  const std::string expected[] = {
      R"(Heat\ Pump power=6553.39990234375,energy=1000,delta=-0.20000000298023224)",
      "meter v=32768",
  };
  // Brings the clock readings to nanoseconds since the epoch, the unit of the printed stamps.
  const auto ns = [](auto t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  };
  // The bounds are inclusive, because a coarse clock may give the same reading before and after a
  // fast run.
  for (std::size_t i = 0; i < 2; ++i) {
    const timed_line line = split_time(lines[i]);
    EXPECT_EQ(line.Head, expected[i]);
    EXPECT_GE(line.TimeNs, ns(before)) << lines[i];
    EXPECT_LE(line.TimeNs, ns(after)) << lines[i];
  }
}

// A refused point yields one comment line on standard output in place of its data line, and exit
// status 1.
TEST_F(ProbeTest, PrintsTheRefusalOfAPointTheStoreWouldNotTake) {
  struct refusal_case {
    const char* what;
    std::string device;
    std::string line;
  };
  // One bad field costs the whole point: the register named " " takes the good one beside it
  // along. In the last case the factor 1e34 still fits a float, but 65534 * 1e34 is about 6.6e38,
  // above the largest float of about 3.4e38, and so becomes infinite.
  const refusal_case cases[] = {
      {"no registers", device_json("meter", "tcp", ""), "# meter: no serializable fields"},
      {"empty device name", device_json("", "tcp", good_register), "# : invalid name"},
      {"one-character name that needs escape",
       device_json("Heat Pump", "tcp", good_register + R"(, {"name": " ", "address": 100, "quantity": 1, "factor": 1})"),
       R"(# Heat\ Pump: invalid field key)"},
      {"infinite value", device_json("meter", "tcp", R"({"name": "v", "address": 100, "quantity": 1, "factor": 1e34})"),
       "# meter: is Inf"},
  };
  for (const refusal_case& c : cases) {
    const run_result r = probe(config_json(c.device));
    // The whole output is compared without split_time: a refusal line carries no time stamp, and
    // nothing may come before or after it.
    EXPECT_EQ(r.out, c.line + "\n") << c.what;
    EXPECT_TRUE(r.status.exited && r.status.code == 1) << c.what << ": " << r.status.code;
  }
}

// A failure in one register or device must not stop the others, yet it must show in the exit
// status: the cases expect the good line on standard output and status 1 together.
TEST_F(ProbeTest, ReportsFailedReadsAndConnectsAndGoesOn) {
  // Chosen before the table, because the configuration and the expected error text must name the
  // same port. With no listener there, the connect is refused at once and the test does not wait
  // for a timeout.
  const int nobody = free_tcp_port();
  struct failure_case {
    const char* what;
    std::string config;
    std::vector<std::string> out;  // the lines, time stamps taken off
    std::vector<std::string> err;  // lines that standard error must hold
  };
  // Address 500 is outside sim_map, so the simulator answers with an illegal data address. Beside
  // a good register that costs one field; alone it leaves a point without fields, which is
  // refused. The last two cases leave nothing to poll, an empty list and a protocol in the wrong
  // case, and then standard output stays empty.
  const failure_case cases[] = {
      {"a register outside the device's map",
       config_json(device_json("meter", "tcp", R"({"name": "gone", "address": 500, "quantity": 1, "factor": 1}, )" +
                                                   good_register)),
       {"meter v=32768"},
       {R"(error: device "meter" register "gone": failed to read: illegal data address)"}},
      {"every read failing",
       config_json(device_json("meter", "tcp", R"({"name": "gone", "address": 500, "quantity": 1, "factor": 1})")),
       {"# meter: no serializable fields"},
       {R"(error: device "meter" register "gone": failed to read: illegal data address)"}},
      {"an unreachable device before a good one",
       config_json(R"({"name": "away", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": )" +
                   std::to_string(nobody) + R"(}, "registers": [)" + good_register + "]}, " + good_device),
       {"meter v=32768"},
       {"error: device \"away\": failed to connect: dial tcp 127.0.0.1:" + std::to_string(nobody) +
        ": connect: connection refused"}},
      {"the client's own line for a quantity of 0 stays off standard output",
       config_json(device_json("meter", "tcp", good_register + R"(, {"name": "z", "address": 100, "quantity": 0, "factor": 1})")),
       {"meter v=32768"},
       {"modbus-client(127.0.0.1:PORT) [error]: quantity of registers is 0",
        R"(error: device "meter" register "z": failed to read: unexpected parameters)"}},
      {"no device", config_json(""), {}, {R"(error: no device to probe: none has protocol "tcp")"}},
      {"only a device that is left out", config_json(device_json("meter", "TCP", good_register)), {},
       {R"(error: no device to probe: none has protocol "tcp")"}},
  };
  for (const failure_case& c : cases) {
    const run_result r = probe(c.config);
    EXPECT_TRUE(r.status.exited && r.status.code == 1) << c.what << ": " << r.status.code << "\n" << r.err;
    std::vector<std::string> out;
    // Data lines lose their time stamp here; a refusal line has none and comes through whole, so
    // both kinds can be compared with fixed text.
    for (const std::string& line : lines_of(r.out)) out.push_back(split_time(line).Head);
    EXPECT_EQ(out, c.out) << c.what;
    const std::vector<std::string> err = lines_of(r.err);
    for (const std::string& want : c.err) {
      // Each wanted line must occur exactly once, so a doubled report fails as well as a missing
      // one. Other lines are tolerated. with_port matters for the client's own line, which names
      // the simulator's port.
      EXPECT_EQ(std::count(err.begin(), err.end(), with_port(want, sim_->port())), 1) << c.what << ": " << r.err;
    }
  }
}

// A file that cannot be read does not end the run by itself: the probe logs it, goes on with no
// devices, and fails for that reason. Both messages are therefore expected.
TEST_F(ProbeTest, AnUnreadableFileIsLoggedAsTheCollectorDoes) {
  // A directory, a FIFO nobody writes to and an endless device as well: each is answered
  // at once (a probe stuck in open or read is killed after 5 s and fails here).
  const temp_dir scratch("probe-odd");
  const std::string fifo = scratch.file("fifo");
  // Opening a FIFO for reading normally blocks until a writer opens it, and none does here.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path :
       {std::string("/nonexistent/fieldpoll.json"), scratch.path(), fifo, std::string("/dev/zero")}) {
    const run_result r = run_probe({"-c", path}, 5s);
    // The signal is printed too, so that a probe killed at the time limit can be told from one
    // that exited with the wrong status.
    EXPECT_TRUE(r.status.exited && r.status.code == 1) << path << ": " << r.status.code << " " << r.status.signal;
    EXPECT_EQ(r.out, "") << path;
    // The line break right after the path pins the end of the message: no reason may follow. What
    // stands before "Unable" is left open.
    EXPECT_NE(r.err.find("Unable to read " + path + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("error: no device to probe"), std::string::npos) << r.err;
  }
}

// Each case holds one trap, or a near miss that must stay silent, and lists the full set of
// warnings. An extra warning fails the case just as a missing one does.
TEST_F(ProbeTest, WarnsOfEachConfigurationTrap) {
  struct warning_case {
    const char* what;
    std::string config;
    mode_t mode;
    std::vector<std::string> warnings;  // exactly these, in this order; PATH is the file
  };
  // Keeps sample_rate at 5 and the store settings filled in, so that the register under test is
  // the one possible source of warnings.
  auto one_register = [](const std::string& reg) { return config_json(device_json("meter", "tcp", reg)); };
  // Without a pause, one silent register is more than twice a pass; "..." ends a line
  // whose measured times vary.
  const std::string silent_meter =
      R"(warning: device "meter" going silent would stretch the time from one pass to the next from ...)";
  // The limits come from the narrower types in use. 1e-50 is below the smallest float above zero,
  // about 1.4e-45, and turns into 0. 65537 keeps 1 in its low 16 bits, so one register is read,
  // but the warning goes by the configured number. The quantity cases keep good_register beside
  // the bad one, so that a field remains and the point is not refused.
  const warning_case cases[] = {
      {"a clean file", config_json(good_device), 0600, {}},
      {"a register without factor",
       one_register(R"({"name": "v", "address": 101, "quantity": 1})"), 0600,
       {R"(warning: device "meter" register "v" has no factor: every reading is 0)"}},
      {"a factor of null", one_register(R"({"name": "v", "address": 101, "quantity": 1, "FACTOR": null})"), 0600,
       {R"(warning: device "meter" register "v" has no factor: every reading is 0)"}},
      {"a factor of 0", one_register(R"({"name": "v", "address": 101, "quantity": 1, "factor": 0})"), 0600,
       {R"(warning: device "meter" register "v" has factor 0: every reading is 0)"}},
      {"a factor that rounds to 0", one_register(R"({"name": "v", "address": 101, "quantity": 1, "factor": 1e-50})"),
       0600, {R"(warning: device "meter" register "v" has factor 0: every reading is 0)"}},
      {"quantity 3", one_register(good_register + R"(, {"name": "w", "address": 110, "quantity": 3, "factor": 1})"), 0600,
       {R"(warning: device "meter" register "w" has quantity 3: only 1 or 2 registers make a value, so it is never stored)"}},
      {"quantity 65537 (reads one register)",
       one_register(good_register + R"(, {"name": "w", "address": 100, "quantity": 65537, "factor": 1})"), 0600,
       {R"(warning: device "meter" register "w" has quantity 65537: only 1 or 2 registers make a value, so it is never stored)"}},
      {"a duplicate register name",
       one_register(good_register + ", " + good_register + ", " + good_register), 0600,
       {R"(warning: device "meter" register "v" is configured 3 times: one field is stored, in the first one's place, with the last value read)"}},
      {"protocol in capitals", config_json(device_json("rtu", "TCP", good_register) + ", " + good_device), 0600,
       {R"(warning: device "rtu" is left out: its protocol is "TCP", and only exactly "tcp" is polled)"}},
      {"protocol with a trailing space", config_json(device_json("rtu", "tcp ", good_register) + ", " + good_device), 0600,
       {R"(warning: device "rtu" is left out: its protocol is "tcp ", and only exactly "tcp" is polled)"}},
      {"an empty device name", config_json(device_json("", "tcp", good_register)), 0600,
       {R"(warning: device "" has an empty name: the store refuses its points ("invalid name"))"}},
      {"an empty register name", one_register(R"({"name": "", "address": 101, "quantity": 1, "factor": 1})"), 0600,
       {R"(warning: device "meter" register "": the store refuses this field name ("invalid field key"): a point holding it is not stored at all)"}},
      {"a one-character register name that needs escape",
       one_register(R"({"name": "=", "address": 101, "quantity": 1, "factor": 1})"), 0600,
       {R"(warning: device "meter" register "=": the store refuses this field name ("invalid field key"): a point holding it is not stored at all)"}},
      {"one-character names that need no escape, and longer names",
       one_register(R"({"name": "a", "address": 101, "quantity": 1, "factor": 1},
                       {"name": "a=", "address": 101, "quantity": 1, "factor": 1})"),
       0600, {}},
      {"a one-character backslash, which the encoder takes and the store does not",
       one_register(R"({"name": "\\", "address": 101, "quantity": 1, "factor": 1})"), 0600,
       {R"(warning: device "meter" register "\\": its name has a backslash at its end: the store refuses the write (400) or stores the field under another name)"}},
      {"sample_rate 0", config_json(good_device, "0"), 0600,
       {"warning: sample_rate is 0: fieldpoll starts each pass right after the last, without pause", silent_meter}},
      {"a negative sample_rate", config_json(good_device, "-1"), 0600,
       {"warning: sample_rate is -1: fieldpoll starts each pass right after the last, without pause", silent_meter}},
      {"no sample_rate and no store settings", R"({"devices": [)" + good_device + "]}", 0600,
       {"warning: influxdb_host is empty: every write fails; write the store's host name or address",
        "warning: influxdb_port is 0: every write fails; write the store's port, from 1 to 65535 (InfluxDB listens on 8086)",
        "warning: sample_rate is 0: fieldpoll starts each pass right after the last, without pause",
        silent_meter}},
      {"a token readable by every user", config_json(good_device), 0644,
       {"warning: PATH holds influxdb_token and is readable by every user (mode 0644); restrict it, e.g. chmod o-r"}},
      {"a token readable by the group only", config_json(good_device), 0640, {}},
      {"a readable file without token", config_json(good_device, "5", ""), 0644, {}},
  };
  for (const warning_case& c : cases) {
    // The file is made here and not through probe(), because the expected warning about its mode
    // must hold its path.
    const temp_file file(with_port(c.config, sim_->port()), c.mode);
    const run_result r = run_probe({"-c", file.path()});
    std::vector<std::string> expected;
    for (const std::string& w : c.warnings) {
      std::string line = w;
      // The path is known once the file exists, so it is filled in now, on a copy, as the table is
      // const. The 4 is the length of "PATH".
      if (const auto at = line.find("PATH"); at != std::string::npos) line.replace(at, 4, file.path());
      expected.push_back(line);
    }
    EXPECT_TRUE(lines_match(warnings_in(r.err), expected)) << c.what << ":\n" << r.err;
    // Checked for every case, not just those about the token, since any warning or error might
    // quote a setting.
    EXPECT_EQ(r.err.find("secret"), std::string::npos) << c.what << ": the token is shown";
    // Warnings alone do not fail the probe; a refused point does (its line is a comment;
    // comments that only note a name come before the line), and so does a store setting
    // with which every write fails.
    const std::vector<std::string> out = lines_of(r.out);
    // The test for empty output comes first because back() needs an element.
    const bool refused = !out.empty() && out.back().starts_with("#");
    // Taken from the expected warnings, not from the output, so a missing warning cannot lower the
    // expected status as well. The case without store settings prints a good data line and still
    // has to end with 1.
    const bool doomed = std::any_of(c.warnings.begin(), c.warnings.end(),
                                    [](const std::string& w) { return w.find("every write fails") != std::string::npos; });
    EXPECT_TRUE(r.status.exited && r.status.code == (refused || doomed ? 1 : 0))
        << c.what << ": " << r.status.code << "\n" << r.err;
  }
}

// -check judges the file alone: nothing is contacted, every reason is one line on
// standard error, the status says whether the site would work.
TEST(ProbeCheck, ExitStatusAndOneLinePerReasonWithoutContactingAnything) {
  // The device and the store both listen here; -check must connect to neither.
  const loopback_listener peer = listen_on_loopback(8);
  // Fatal, because without the listener the last check could not tell whether a connection was
  // made.
  ASSERT_GE(peer.Fd, 0);
  const std::string port = std::to_string(peer.Port);
  // Device and store share the listener's port, so a connection to either one would land in the
  // same queue.
  const std::string device = R"({"name": "m", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": )" + port +
                             R"(}, "registers": [{"name": "v", "address": 0, "quantity": 1, "factor": 1}]})";
  const std::string store = R"("influxdb_host": "127.0.0.1", "influxdb_port": )" + port;
  struct check_case {
    const char* what;
    std::string text;
    int status;
    std::vector<std::string> err;  // without the clock's warning; PATH is the file
  };
  const check_case cases[] = {
      {"a site that works", "{" + store + R"(, "sample_rate": 10, "devices": [)" + device + "]}", 0, {}},
      {"warnings only", "{" + store + R"(, "devices": [)" + device + R"(, {"name": "x", "modbus": {"protocol": "rtu"}}]})", 0,
       {"warning: sample_rate is 0: fieldpoll starts each pass right after the last, without pause",
        R"(warning: device "x" is left out: its protocol is "rtu", and only exactly "tcp" is polled)"}},
      {"a syntax error", "{\n  \"sample_rate\": 1,, \n}", 1, {"error: PATH is not valid JSON: line 2, column 20, at \", \""}},
      {"a wrong type and a doomed store",
       R"({"influxdb_host": "http://127.0.0.1:8086", "influxdb_port": 8086, "sample_rate": 10, "devices": [)" + device +
           R"(, {"name": "n", "modbus": {"protocol": "tcp", "port": "502"}}]})",
       1,
       {"warning: device \"n\" has no host: fieldpoll connects to port 0 of this machine",
        R"(error: devices[1].modbus.port is the string "502", where a whole number belongs)",
        R"(error: influxdb_host "http://127.0.0.1:8086" holds a scheme, but fieldpoll writes "http://" in front of the host itself: write influxdb_host "127.0.0.1" and influxdb_port 8086)",
        R"(error: influxdb_host "http://127.0.0.1:8086" holds a port, which goes in influxdb_port: write influxdb_host "127.0.0.1" and influxdb_port 8086)"}},
  };
  for (const check_case& c : cases) {
    const temp_file file(c.text);
    const run_result r = run_probe({"-check", "-c", file.path()}, 5s);
    std::vector<std::string> expected;
    for (std::string line : c.err) {
      if (const auto at = line.find("PATH"); at != std::string::npos) line.replace(at, 4, file.path());
      expected.push_back(line);
    }
    std::vector<std::string> err;
    for (const std::string& line : lines_of(r.err)) {
      // Whether this warning appears depends on the machine's clock, not on the case. The
      // remaining lines are compared exactly, order included.
      if (!line.starts_with(clock_warning_start)) err.push_back(line);
    }
    EXPECT_EQ(err, expected) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_TRUE(r.status.exited && r.status.code == c.status) << c.what << ": " << r.status.code;
  }
  // A name inside a fresh directory is sure not to exist, whatever the directory the tests run in.
  const temp_dir scratch("probe-check");
  const run_result missing = run_probe({"-check", "-c", scratch.file("site13.json")}, 5s);
  EXPECT_EQ(lines_of(missing.err),
            std::vector<std::string>{"error: " + scratch.file("site13.json") + " cannot be read: No such file or directory"});
  EXPECT_TRUE(missing.status.exited && missing.status.code == 1) << missing.status.code;

  // An accept on an empty queue would otherwise block for good. The kernel completes a connection
  // to a listening socket without accept, so one made by any of the runs above would still be
  // waiting and accept would return a descriptor. The check must therefore follow all of them.
  ASSERT_EQ(::fcntl(peer.Fd, F_SETFL, O_NONBLOCK), 0);
  EXPECT_LT(::accept(peer.Fd, nullptr, nullptr), 0) << "-check connected to a peer";
  ::close(peer.Fd);
}

// Help goes to standard output with status 0; a wrong command line goes to standard error with
// status 2, apart from the 1 of a probe that ran and failed.
TEST(ProbeOptions, HelpAndOptionErrors) {
  const std::string usage_start = "Usage: fieldpoll-probe -c CONFIG\n";
  struct option_case {
    std::vector<std::string> args;
    int status;
    std::string out_start, err_start;
  };
  // The error must be the very first text on standard error, with the usage after it. Where
  // config.json is named, a complaint about reading it may thus not come first. 70000 is refused,
  // not cut to 16 bits as a configured address is.
  const option_case cases[] = {
      {{"-h"}, 0, "Usage: fieldpoll-probe -c CONFIG\n", ""},
      {{"--help"}, 0, "Usage: fieldpoll-probe -c CONFIG\n", ""},
      {{}, 2, "", "missing -c CONFIG\nUsage: fieldpoll-probe -c CONFIG\n"},
      {{"-c"}, 2, "", "flag needs an argument: -c\nUsage:"},
      {{"-x", "a.json"}, 2, "", "flag provided but not defined: -x\nUsage:"},
      {{"config.json"}, 2, "", "unexpected argument: config.json\nUsage:"},
      {{"-raw", "100"}, 2, "", "-raw needs -device NAME (with -c CONFIG) or -host HOST:PORT\n" + usage_start},
      {{"-raw", "100", "-host", "127.0.0.1"}, 2, "",
       "invalid value \"127.0.0.1\" for flag -host: address 127.0.0.1: missing port in address\n" + usage_start},
      {{"-raw", "70000", "-host", "127.0.0.1:502"}, 2, "",
       "invalid value \"70000\" for flag -raw: the address is not a number from 0 to 65535\n" + usage_start},
      {{"-raw", "100", "-c", "config.json", "-send", "-device", "meter"}, 2, "",
       "-send and -raw do not go together\n" + usage_start},
      {{"-c", "config.json", "-host", "127.0.0.1:502"}, 2, "", "-host is only for -raw\n" + usage_start},
  };
  for (const option_case& c : cases) {
    const run_result r = run_probe(c.args);
    // args[0] on the empty list would be undefined, so that case gets a label of its own.
    const std::string what = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_TRUE(r.status.exited && r.status.code == c.status) << what << ": " << r.status.code;
    // Any text starts with the empty string, so starts_with alone would let unexpected output
    // pass; the second half asks for an empty stream exactly where none is expected.
    EXPECT_TRUE(r.out.starts_with(c.out_start) && (c.out_start.empty() == r.out.empty())) << what << ": " << r.out;
    EXPECT_TRUE(r.err.starts_with(c.err_start) && (c.err_start.empty() == r.err.empty())) << what << ": " << r.err;
  }
}

}  // namespace
}  // namespace fieldpoll::test
