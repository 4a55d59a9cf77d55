// fieldpoll-probe as a process against fieldpoll-sim: its warnings of what the store
// drops or changes, of store settings that never work, of what a site costs, of readings
// the store gets rounded and of a configuration it cannot read.
#include <gtest/gtest.h>

#include <sys/timex.h>
#include <unistd.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/loopback.h"
#include "tools/probe_peers.h"

namespace fieldpoll::test {
namespace {

// The values are picked for their place on the 32-bit float grid. 32768 is 2^15, so a power of two
// as factor lands exactly on or beyond 2^24; 16777216 is 2^24 itself; 16777237 and -16777219 are
// odd and just past it, where neighbouring floats lie 2 apart; 2147483647 is the largest signed
// 32-bit integer. 230.1 and 49.98 are stored as float bits, for the cases that read them as
// integers by mistake. Changing a value here changes the texts the tests expect.
const char* const sim_map = R"({"registers": [
  {"address": 101, "pattern": "constant", "value": 32768},
  {"address": 120, "words": 2, "pattern": "constant", "value": 16777237},
  {"address": 122, "words": 2, "pattern": "constant", "value": -16777219},
  {"address": 124, "words": 2, "pattern": "constant", "value": 2147483647},
  {"address": 126, "words": 2, "pattern": "constant", "value": 16777216},
  {"address": 130, "format": "float32", "pattern": "constant", "value": 230.1},
  {"address": 132, "format": "float32", "byte_order": "CDAB", "pattern": "constant", "value": 49.98}
]})";

// A device on the simulator; `name` and `registers` are JSON texts (the name without quotes).
std::string device_json(const std::string& name, const std::string& registers = R"({"name": "v", "address": 101, "quantity": 1, "factor": 1})",
                        const std::string& host = R"("host": "127.0.0.1", )") {
  // The name goes in verbatim, so a caller writes JSON escapes: R"(a\tb)" is a name with a real
  // tab, R"(end\\)" one that ends in a single backslash. PORT stays a bare word, and the text is
  // not JSON until probe() has put the simulator's port in its place. An empty `host` leaves the
  // key out altogether.
  return R"({"name": ")" + name + R"(", "modbus": {"protocol": "tcp", )" + host + R"("port": PORT}, "registers": [)" +
         registers + "]}";
}

// `factor` is text rather than a number so that it reaches the configuration digit for digit, as
// "0.001" or "1024". No format is written, so the probe takes the registers as an integer, which
// the rounding cases depend on.
std::string register_json(const std::string& name, int address = 101, int quantity = 1, const std::string& factor = "1") {
  return R"({"name": ")" + name + R"(", "address": )" + std::to_string(address) + R"(, "quantity": )" +
         std::to_string(quantity) + R"(, "factor": )" + factor + "}";
}

// `store` is a run of JSON members without the outer braces, so a test can replace the host and
// port or add tags beside them. `sample_rate` is text for the same reason as a register's factor.
std::string config_json(const std::string& devices, const std::string& store = R"("influxdb_host": "127.0.0.1", "influxdb_port": 8086)",
                        const std::string& sample_rate = "60") {
  return R"({"sample_rate": )" + sample_rate + ", " + store + R"(, "devices": [)" + devices + "]}";
}

// Fixture for the tests that need a device that answers. A test builds its configuration from the
// JSON helpers, probe() writes it to a file and runs the tool on it, and the test then compares
// the warnings on standard error, the lines on standard output and sometimes the exit status. The
// simulator belongs to the suite and is shared by its tests, so they only read from it.
class ProbeSiteWarnings : public sim_suite<ProbeSiteWarnings> {
 public:
  // A reference, since sim_map is const but not constexpr: its address can be used in a constant
  // expression, its value cannot. A constexpr pointer copied from it would not compile.
  static constexpr const char* const& map = sim_map;

 protected:
  // Reads the port of the running simulator, so call it from a test body and not from a static
  // initialiser.
  static std::string port_text() { return std::to_string(sim_->port()); }
  // Fills in the port, writes the configuration to a temporary file and runs the probe on it.
  // `file` is a local that outlives the call, so the configuration is there for the whole run.
  // `launcher` is a command put in front of the probe, such as prlimit with its options; empty,
  // the probe is started directly.
  static run_result probe(const std::string& config, const std::vector<std::string>& launcher = {}) {
    const temp_file file(with_port(config, sim_->port()));
    return run_probe_under(launcher, {"-c", file.path()});
  }
};

// Each case is checked twice: on standard error, where a warning quotes the name as the JSON text
// has it, and on standard output, where the same finding is a "#" comment above the line it
// concerns. The device's own line still has to appear after its comment, except where the encoder
// refuses a name.
TEST_F(ProbeSiteWarnings, NamesTheStoreDropsRefusesOrChanges) {
  struct name_case {
    const char* what;
    std::string devices;
    // Compared as a whole list, so a warning too many, one missing or a change of order fails the
    // case.
    std::vector<std::string> warnings;
    std::vector<std::string> out;  // standard output, time stamps taken off
  };
  // Middle part of the backslash warnings. The cases append "the series under another name" for a
  // device and "the field under another name" for a register.
  const std::string refused_or_renamed = ": the store refuses the write (400) or stores ";
  const name_case cases[] = {
      {"a device name beginning with #", device_json("#meter"),
       {R"(warning: device "#meter": its name begins with "#": the store reads its line as a comment and stores nothing, with no error anywhere)"},
       {R"(# #meter: its name begins with "#": the store reads its line as a comment and stores nothing, with no error anywhere)",
        "#meter v=32768"}},
      {"a tab in a device name", device_json(R"(a\tb)"),
       {R"(warning: device "a\tb": its name holds a tab, written \t: the store keeps a backslash and a letter, so the series is stored under another name than configured)"},
       {R"(# a\tb: its name holds a tab, written \t: the store keeps a backslash and a letter, so the series is stored under another name than configured)",
        R"(a\tb v=32768)"}},
      {"line feed, form feed and carriage return in register names",
       device_json("meter", register_json(R"(a\nb)") + ", " + register_json(R"(c\fd)") + ", " + register_json(R"(e\rf)")),
       {R"(warning: device "meter" register "a\nb": its name holds a line feed, written \n: the store keeps a backslash and a letter, so the field is stored under another name than configured)",
        R"(warning: device "meter" register "c\fd": its name holds a form feed, written \f: the store keeps a backslash and a letter, so the field is stored under another name than configured)",
        R"(warning: device "meter" register "e\rf": its name holds a carriage return, written \r: the store keeps a backslash and a letter, so the field is stored under another name than configured)"},
       {R"(# meter: register "a\nb": its name holds a line feed, written \n: the store keeps a backslash and a letter, so the field is stored under another name than configured)",
        R"(# meter: register "c\fd": its name holds a form feed, written \f: the store keeps a backslash and a letter, so the field is stored under another name than configured)",
        R"(# meter: register "e\rf": its name holds a carriage return, written \r: the store keeps a backslash and a letter, so the field is stored under another name than configured)",
        R"(meter a\nb=32768,c\fd=32768,e\rf=32768)"}},
      {"backslashes in device names", device_json(R"(end\\)") + ", " + device_json(R"(backslash\\ before space)") +
           ", " + device_json(R"(a\\=b)") + ", " + device_json(R"(two\\\\,c)"),
       {R"(warning: device "end\\": its name has a backslash at its end)" + refused_or_renamed + "the series under another name",
        R"(warning: device "backslash\\ before space": its name has a backslash right before a space)" + refused_or_renamed +
            "the series under another name",
        R"(warning: device "a\\=b": its name has a backslash right before an equals sign)" + refused_or_renamed +
            "the series under another name",
        R"(warning: device "two\\\\,c": its name has a backslash right before a comma)" + refused_or_renamed +
            "the series under another name"},
       {R"(# end\: its name has a backslash at its end)" + refused_or_renamed + "the series under another name",
        R"(end\ v=32768)",
        R"(# backslash\\ before\ space: its name has a backslash right before a space)" + refused_or_renamed +
            "the series under another name",
        R"(backslash\\ before\ space v=32768)",
        R"(# a\=b: its name has a backslash right before an equals sign)" + refused_or_renamed + "the series under another name",
        R"(a\=b v=32768)",
        R"(# two\\\,c: its name has a backslash right before a comma)" + refused_or_renamed + "the series under another name",
        R"(two\\\,c v=32768)"}},
      {"backslashes in register names: at the end, one before a comma; two before a space read back whole",
       device_json("meter", register_json(R"(f\\)") + ", " + register_json(R"(a\\,b)") + ", " + register_json(R"(c\\\\ d)") +
                                ", " + register_json(R"(x\\y)")),
       {R"(warning: device "meter" register "f\\": its name has a backslash at its end)" + refused_or_renamed +
            "the field under another name",
        R"(warning: device "meter" register "a\\,b": its name has a backslash right before a comma)" + refused_or_renamed +
            "the field under another name"},
       {R"(# meter: register "f\\": its name has a backslash at its end)" + refused_or_renamed + "the field under another name",
        R"(# meter: register "a\\,b": its name has a backslash right before a comma)" + refused_or_renamed +
            "the field under another name",
        R"(meter f\=32768,a\\,b=32768,c\\\ d=32768,x\y=32768)"}},
      {"the register name time, and Time which is taken", device_json("meter", register_json("time") + ", " + register_json("Time", 101)),
       {R"(warning: device "meter" register "time": the store refuses the field name "time" (400 "partial write: invalid field name"): no point of this device is stored)"},
       {R"(# meter: register "time": the store refuses the field name "time" (400 "partial write: invalid field name"): no point of this device is stored)",
        "meter time=32768,Time=32768"}},
      {"names beginning with _", device_json("_meter", register_json("_v")),
       {R"(warning: device "_meter": its name begins with "_", which InfluxDB 2 reserves for names of its own)",
        R"(warning: device "_meter" register "_v": its name begins with "_", which InfluxDB 2 reserves for names of its own)"},
       {R"(# _meter: its name begins with "_", which InfluxDB 2 reserves for names of its own)",
        R"(# _meter: register "_v": its name begins with "_", which InfluxDB 2 reserves for names of its own)",
        "_meter _v=32768"}},
      {"a name the encoder refuses is not examined again", device_json("meter", register_json(R"(\t)") + ", " + register_json("v")),
       {R"(warning: device "meter" register "\t": the store refuses this field name ("invalid field key"): a point holding it is not stored at all)"},
       {"# meter: invalid field key"}},
  };
  for (const name_case& c : cases) {
    const run_result r = probe(config_json(c.devices));
    EXPECT_EQ(warnings_in(r.err), c.warnings) << c.what << ":\n" << r.err;
    std::vector<std::string> out;
    // Time stamps differ from run to run, so only the part before them is kept. The comment lines
    // are expected back unchanged.
    for (const std::string& line : lines_of(r.out)) out.push_back(split_time(line).Head);
    EXPECT_EQ(out, c.out) << c.what;
  }
}

// Sets tags on the store and on the device together. The findings come in the order of the tag
// keys, with "_k" after the empty key and before the lower-case ones, and not in the order in
// which the configuration lists them.
TEST_F(ProbeSiteWarnings, TagsTheStoreRefusesOrMuddles) {
  // Written out by hand because device_json() has no place for a device's tags. Its "site" has the
  // same key as a store tag, with another value, to show which one ends up in the line.
  const std::string device = R"({"name": "meter", "tags": {"site": "south"}, "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": PORT}, "registers": [)" +
                             register_json("v") + "]}";
  const run_result r = probe(config_json(
      device, R"("influxdb_host": "127.0.0.1", "influxdb_port": 8086, "tags": {"site": "north", "": "x", "empty": "", "_k": "1", "time": "t", "v": "same"})"));
  // Texts without their beginning, since the same wording must appear on both outputs. The two
  // tags with an empty key or an empty value are missing from the line expected below; "_k",
  // "time" and "v" are warned about and still written.
  const std::string traps[] = {
      R"(tag "": a tag with an empty key: fieldpoll leaves it out of every line, since the store refuses it (400))",
      R"(tag "_k": its key begins with "_", which InfluxDB 2 reserves for names of its own)",
      R"(tag "empty": its value is empty: fieldpoll leaves the tag out of every line, since the store refuses it (400))",
      R"(tag "time": the store refuses the tag key "time" (400): no point of this device is stored)",
      R"(tag "v": register "v" gives a field of the same key: the store keeps both, and a query shows one of them under another name (InfluxDB 1 names the tag's column "v_1"))",
  };
  std::vector<std::string> warnings, notes;
  for (const std::string& t : traps) {
    warnings.push_back("warning: device \"meter\" " + t);
    notes.push_back("# meter: " + t);
  }
  EXPECT_EQ(warnings_in(r.err), warnings) << r.err;
  std::vector<std::string> out;
  for (const std::string& line : lines_of(r.out)) out.push_back(split_time(line).Head);
  notes.push_back("meter,_k=1,site=south,time=t,v=same v=32768");  // sorted, the device's site winning
  EXPECT_EQ(out, notes);
}

// Judges the settings by their form alone: "store.example" on port 1 has to pass without a warning
// and with status 0, though nothing in the test provides a store there.
TEST_F(ProbeSiteWarnings, StoreSettingsThatNeverWork) {
  struct settings_case {
    std::string host;
    // Wider than a port, so that -1, 65536 and 70000 reach the configuration as they are.
    long long port;
    std::vector<std::string> warnings;
  };
  const std::string tls =
      " asks for TLS, but fieldpoll speaks plain HTTP only: run a local TLS proxy (such as stunnel) that forwards to "
      "the store, and set influxdb_host and influxdb_port to the proxy's address";
  const std::string bad_port =
      ": every write fails; write the store's port, from 1 to 65535 (InfluxDB listens on 8086)";
  const settings_case cases[] = {
      {"127.0.0.1", 8086, {}},
      {"[::1]", 8086, {}},
      {"store.example", 1, {}},
      {"::1", 8086, {R"(warning: influxdb_host "::1" is an IPv6 address, which a URL takes in brackets: write "[::1]")"}},
      {"http://127.0.0.1", 8086,
       {R"(warning: influxdb_host "http://127.0.0.1" holds a scheme, but fieldpoll writes "http://" in front of the host itself: write "127.0.0.1")"}},
      {"HTTP://store.example/", 8086,
       {R"(warning: influxdb_host "HTTP://store.example/" holds a scheme, but fieldpoll writes "http://" in front of the host itself: write "store.example")"}},
      {"https://store.example:8086", 8086, {R"(warning: influxdb_host "https://store.example:8086")" + tls}},
      {"http://::1", 8086,
       {R"(warning: influxdb_host "http://::1" holds a scheme, but fieldpoll writes "http://" in front of the host itself: write "[::1]")",
        R"(warning: influxdb_host "http://::1" is an IPv6 address, which a URL takes in brackets: write "[::1]")"}},
      {"127.0.0.1:8086", 8086,
       {R"(warning: influxdb_host "127.0.0.1:8086" holds a port, which goes in influxdb_port: write influxdb_host "127.0.0.1" and influxdb_port 8086)"}},
      {"[::1]:9999", 8086,
       {R"(warning: influxdb_host "[::1]:9999" holds a port, which goes in influxdb_port: write influxdb_host "[::1]" and influxdb_port 9999)"}},
      {" 127.0.0.1", 8086,
       {R"(warning: influxdb_host " 127.0.0.1" begins or ends with white space, which becomes part of the URL: write "127.0.0.1")"}},
      {"127.0.0.1\t", 8086,
       {R"(warning: influxdb_host "127.0.0.1\t" begins or ends with white space, which becomes part of the URL: write "127.0.0.1")"}},
      {"", 8086, {"warning: influxdb_host is empty: every write fails; write the store's host name or address"}},
      {"  ", 8086, {"warning: influxdb_host is only white space: every write fails; write the store's host name or address"}},
      {"127.0.0.1", 0, {"warning: influxdb_port is 0" + bad_port}},
      {"127.0.0.1", -1, {"warning: influxdb_port is -1" + bad_port}},
      {"127.0.0.1", 65536, {"warning: influxdb_port is 65536" + bad_port}},
      {"a b", 8086,
       {R"(warning: the store's address does not work: invalid server URL "http://a b:8086": Bad hostname; every write fails)"}},
      // Each line ends in the advice that mends all of it.
      {" http://127.0.0.1:8086", 70000,
       {R"(warning: influxdb_host " http://127.0.0.1:8086" begins or ends with white space, which becomes part of the URL: write influxdb_host "127.0.0.1" and influxdb_port 8086)",
        R"(warning: influxdb_host " http://127.0.0.1:8086" holds a scheme, but fieldpoll writes "http://" in front of the host itself: write influxdb_host "127.0.0.1" and influxdb_port 8086)",
        R"(warning: influxdb_host " http://127.0.0.1:8086" holds a port, which goes in influxdb_port: write influxdb_host "127.0.0.1" and influxdb_port 8086)",
        "warning: influxdb_port is 70000" + bad_port}},
  };
  for (const settings_case& c : cases) {
    std::string host_json = c.host;
    // A raw tab inside a JSON string is invalid and would make the whole configuration unreadable.
    // The loop ends because the replacement is a backslash and the letter t, which holds no tab
    // for the next find() to meet.
    for (auto at = host_json.find('\t'); at != std::string::npos; at = host_json.find('\t')) host_json.replace(at, 1, "\\t");
    const run_result r = probe(config_json(device_json("meter"), R"("influxdb_host": ")" + host_json +
                                                                     R"(", "influxdb_port": )" + std::to_string(c.port)));
    EXPECT_EQ(warnings_in(r.err), c.warnings) << "host \"" << c.host << "\" port " << c.port << ":\n" << r.err;
    // Every write is certain to fail: the probe says so in its status too.
    const int status = c.warnings.empty() ? 0 : 1;
    EXPECT_TRUE(r.status.exited && r.status.code == status) << c.host << ": " << r.status.code;
  }
}

// Covers what follows from the list of devices as a whole: a host left out, names that collide,
// and more connections than the process may open. The last two cases use the same fourteen devices
// and differ only in the descriptor limit.
TEST_F(ProbeSiteWarnings, WhatTheSiteCosts) {
  struct cost_case {
    const char* what;
    std::string devices;
    // Command that runs the probe under a lowered limit. prlimit takes soft:hard, and with both
    // equal the probe cannot raise its soft limit to escape the case.
    std::vector<std::string> launcher;
    std::vector<std::string> warnings;
  };
  std::string fourteen_devices;
  // Distinct names, d1 to d14, keep the warning about shared names out of the descriptor cases.
  // The comma goes in front of each device but the first, because JSON allows none at the end.
  for (int i = 1; i <= 14; ++i) fourteen_devices += (i > 1 ? ", " : "") + device_json("d" + std::to_string(i));
  // The expected numbers leave 8 descriptors for other uses: a limit of 20 gives 12 connections,
  // so 2 of the 14 devices are too many, while 22 gives exactly 14 and no warning. In the case
  // with the rtu device, the name "meter" occurs twice but only one of them is polled, so nothing
  // is said about a shared series.
  const cost_case cases[] = {
      {"a device without host", device_json("local", register_json("v"), ""), {},
       {"warning: device \"local\" has no host: fieldpoll connects to port " + port_text() + " of this machine"}},
      {"two devices of one name, and a third", device_json("meter") + ", " + device_json("other") + ", " + device_json("meter"), {},
       {R"(warning: device "meter" is configured 2 times: their points land in one series, where fields of the same name mix)"}},
      {"a name shared with a device that is left out",
       device_json("meter") + R"(, {"name": "meter", "modbus": {"protocol": "rtu"}})", {},
       {R"(warning: device "meter" is left out: its protocol is "rtu", and only exactly "tcp" is polled)"}},
      {"more devices than descriptors", fourteen_devices, {"/usr/bin/prlimit", "--nofile=20:20"},
       {"warning: 14 devices are polled, but under a descriptor limit of 20 (the hard limit here) the collector holds at "
        "most 12 device connections: 2 devices would be left out; raise LimitNOFILE of the service"}},
      {"as many devices as descriptors allow", fourteen_devices, {"/usr/bin/prlimit", "--nofile=22:22"}, {}},
  };
  for (const cost_case& c : cases) {
    const run_result r = probe(config_json(c.devices), c.launcher);
    EXPECT_EQ(warnings_in(r.err), c.warnings) << c.what << ":\n" << r.err;
    // Guards against a case that passes for the wrong reason: a probe that failed early could also
    // print no warnings.
    EXPECT_NE(r.out, "") << c.what << ": no device was read\n" << r.err;
  }
}

// Runs one site at two sample rates. The estimate for a silent device is the same in both, but
// only the short rate makes it worth a warning.
TEST_F(ProbeSiteWarnings, PassTimeNextToTheSampleRate) {
  // Three registers: a silent device stretches a pass by 3 s, which is more than the
  // period of a 1 s sample_rate and less than that of 10 s.
  const std::string three = register_json("a") + ", " + register_json("b") + ", " + register_json("c");
  // Captures the time when devices answer, the time with "slow" silent, and the sample rate.
  // "slow" must be the device named, as its three registers cost more time-outs than the one of
  // "fast".
  const std::regex pass_line(
      R"(pass time: (\d+\.\d{3}) s when every device answers, (\d+\.\d{3}) s when device "slow" goes silent \(3 registers, 1 s each\); sample_rate is (\d+) s)");
  for (const char* sample_rate : {"1", "10"}) {
    const run_result r = probe(config_json(device_json("fast") + ", " + device_json("slow", three),
                                           R"("influxdb_host": "127.0.0.1", "influxdb_port": 8086)", sample_rate));
    const std::vector<std::string> pass_lines = lines_starting_with(r.err, pass_time_start);
    // Has to stop the test here, since the next lines index the first element.
    ASSERT_EQ(pass_lines.size(), 1u) << r.err;
    std::smatch m;
    // `m` keeps iterators into pass_lines[0], so that string must stay alive and unchanged while
    // the groups are read.
    ASSERT_TRUE(std::regex_match(pass_lines[0], m, pass_line)) << pass_lines[0];
    const double answering = std::stod(m[1]);
    const double silent = std::stod(m[2]);
    EXPECT_EQ(m[3], sample_rate);
    EXPECT_LT(answering, 1.0);  // loopback answers, with room for a loaded machine
    EXPECT_GE(silent, 3.0);
    // The silent pass is at most the answering pass plus three time-outs of 1 s. The 0.001 covers
    // rounding, since both figures are printed to three decimals and each can be off by half a
    // unit of the last: 0.004 s answering allows anything below 3.005 s.
    EXPECT_LT(silent, 3.0 + answering + 0.001);

    const std::vector<std::string> warnings = warnings_in(r.err);
    // Converted to std::string because comparing two char pointers would compare addresses, not
    // text.
    if (std::string(sample_rate) == "1") {
      ASSERT_EQ(warnings.size(), 1u) << r.err;
      // The expected text stops after "1." because the decimals depend on how quickly the devices
      // answered in this run.
      EXPECT_TRUE(warnings[0].starts_with(
          R"(warning: device "slow" going silent would stretch the time from one pass to the next from 1.)"))
          << warnings[0];
      // The measured figures in the middle are skipped; only the fixed ending is compared.
      EXPECT_TRUE(warnings[0].ends_with(", more than twice: every other device is read that much less often")) << warnings[0];
    } else {
      EXPECT_EQ(warnings, std::vector<std::string>{}) << r.err;
    }
  }
}

// Here a device is silent during the probe's own run, so the line has a third figure, the time as
// measured now. The time-out has to show in that figure and stay out of the one for answering
// devices.
TEST_F(ProbeSiteWarnings, PassTimeWithADeviceAlreadySilent) {
  // Connected through the listen backlog and never answered: its one read times out.
  const loopback_listener mute = listen_on_loopback(4);
  // Without a listening socket the connection would be refused, and the test would no longer be
  // about a time-out.
  ASSERT_GE(mute.Fd, 0);
  const std::string three = register_json("a") + ", " + register_json("b") + ", " + register_json("c");
  // Takes the listener's own port, not PORT, which would lead to the simulator.
  const std::string mute_device = R"({"name": "mute", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": )" +
                                  std::to_string(mute.Port) + R"(}, "registers": [)" + register_json("v") + "]}";
  // The listener is closed only after this returns, because the kernel completes the connection
  // only while the socket is listening. "fast" has three registers against one for "mute", so it
  // is the device whose silence would cost the most.
  const run_result r = probe(config_json(device_json("fast", three) + ", " + mute_device));
  ::close(mute.Fd);
  const std::vector<std::string> pass_lines = lines_starting_with(r.err, pass_time_start);
  ASSERT_EQ(pass_lines.size(), 1u) << r.err;
  const std::regex pass_line(
      R"(pass time: (\d+\.\d{3}) s now, with 1 read timed out on device "mute"; (\d+\.\d{3}) s when every device answers, (\d+\.\d{3}) s when device "fast" goes silent \(3 registers, 1 s each\); sample_rate is 60 s)");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(pass_lines[0], m, pass_line)) << pass_lines[0];
  EXPECT_GE(std::stod(m[1]), 1.0);
  EXPECT_LT(std::stod(m[2]), 0.5);  // the time-out is not an answer
  EXPECT_GE(std::stod(m[3]), 3.0);
  EXPECT_TRUE(r.status.exited && r.status.code == 1) << r.status.code;  // a read failed
}

// Tells two ways of losing digits apart. An integer beyond 2^24 is rounded when it becomes a
// float, before the factor is applied, so a factor of 0.001 does not prevent the warning. A small
// integer can also be carried beyond 2^24 by its factor, and then the advice about smaller factors
// is absent.
TEST_F(ProbeSiteWarnings, ReadingsTheStoreGetsRounded) {
  struct rounding_case {
    // The trailing underscore is needed because `register` is a reserved word.
    std::string register_;
    std::vector<std::string> warnings;
  };
  const std::string no_help =
      " at that value; a smaller factor does not help, since the integer becomes a 32-bit float before it is scaled";
  // The step doubles with each power of two: 2 from 2^24, 4 from 2^25, 256 from 2^31. 16777237
  // lies halfway between 16777236 and 16777238 and goes to the one with the even significand,
  // 16777236. 32768 times 1024 is 2^25 and warns; times 512 it is 2^24 and does not. The float
  // bits of 230.1 read as an integer give 1130764698; 49.98 has its two words swapped, so the hint
  // must name the byte order too.
  const rounding_case cases[] = {
      {register_json("e", 120, 2),
       {R"(warning: device "meter" register "e" read 16777237, beyond 2^24: as a 32-bit float it becomes 16777236, and the store gets steps of 2)" + no_help}},
      {register_json("e", 122, 2, "0.001"),
       {R"(warning: device "meter" register "e" read -16777219, beyond 2^24: as a 32-bit float it becomes -16777220, and the store gets steps of 2)" + no_help}},
      {register_json("e", 124, 2, "0.01"),
       {R"(warning: device "meter" register "e" read 2147483647, beyond 2^24: as a 32-bit float it becomes 2147483648, and the store gets steps of 256)" + no_help}},
      {register_json("e", 101, 1, "1024"),
       {R"(warning: device "meter" register "e" reads 33554432 after its factor, beyond 2^24: the store gets steps of 4 at that value)"}},
      {register_json("v", 130, 2, "0.1"),
       {R"(warning: device "meter" register "v" read 1130764698, beyond 2^24: as a 32-bit float it becomes 1130764672, and the store gets steps of 128)" +
        no_help + R"(; read as a float32 the two registers give 230.1: if that is the meter's value, write "format": "float32")"}},
      {register_json("f", 132, 2),
       {R"(warning: device "meter" register "f" read -343588281, beyond 2^24: as a 32-bit float it becomes -343588288, and the store gets steps of 32)" +
        no_help + R"(; read as a float32 the two registers give 49.98: if that is the meter's value, write "format": "float32", "byte_order": "CDAB")"}},
      {register_json("e", 126, 2), {}},  // 2^24 itself is exact
      {register_json("e", 101, 1, "512"), {}},
  };
  for (const rounding_case& c : cases) {
    const run_result r = probe(config_json(device_json("meter", c.register_)));
    EXPECT_EQ(warnings_in(r.err), c.warnings) << c.register_ << ":\n" << r.err;
    // Rounding is only a warning: the reading succeeded, so the status stays 0, unlike with store
    // settings that cannot work.
    EXPECT_TRUE(r.status.exited && r.status.code == 0) << c.register_;
  }
}

// Needs no simulator, as no device is polled. The reason must stand on the line right after the
// collector's own message, where someone reading the log will look for it.
TEST(ProbeUnreadableConfig, SaysWhyBesidesTheCollectorsLine) {
  const temp_file file(R"({"devices": []})", 0600);
  // The folder of the temporary file serves as a path that exists but is not a regular file.
  const std::string dir = file.path().substr(0, file.path().rfind('/'));
  struct unreadable_case {
    std::string path;
    std::vector<std::string> launcher;
    std::string why;
  };
  std::vector<unreadable_case> cases = {
      {"/nonexistent/fieldpoll.json", {}, "No such file or directory"},
      {dir, {}, "Is a directory"},
  };
  // The file's folder is private: another user cannot open what is in it.
  if (::geteuid() == 0) {
    // Permission bits do not stop root, so the probe is started under an unprivileged user and
    // group, with the supplementary groups cleared so that none of them gives access.
    cases.push_back({file.path(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"}, "Permission denied"});
  } else {
    // A normal user cannot drop to another one, but does not need to: root's home directory is
    // normally closed to others, and the lookup fails there before it matters whether the file
    // exists.
    cases.push_back({"/root/fieldpoll.json", {}, "Permission denied"});
  }
  for (const unreadable_case& c : cases) {
    const run_result r = run_probe_under(c.launcher, {"-c", c.path});
    const std::vector<std::string> err = lines_of(r.err);
    // Matches only the end of the line, leaving free whatever the collector puts in front of its
    // message.
    const auto unable = std::find_if(err.begin(), err.end(), [&](const std::string& l) { return l.ends_with("Unable to read " + c.path); });
    ASSERT_NE(unable, err.end()) << r.err;
    // The message could be the last line, and then the next iterator must not be dereferenced.
    ASSERT_NE(unable + 1, err.end()) << r.err;
    EXPECT_EQ(*(unable + 1), "warning: " + c.path + " cannot be read: " + c.why) << r.err;
  }
  // A file that reads says nothing of the kind.
  const run_result r = run_probe({"-c", file.path()});
  // The counterpart to the cases above: the same file, read by the user who made it, must not
  // produce the warning.
  EXPECT_EQ(r.err.find("cannot be read"), std::string::npos) << r.err;
}

// Covers text that is not JSON, reported by line and column, and valid JSON with values of the
// wrong type, reported by their path in the document. The second case has two wrong values and
// expects both, so the check may not stop at the first.
TEST(ProbeUndecodableConfig, SaysWhereBesidesTheCollectorsLine) {
  struct undecodable_case {
    std::string text;
    std::vector<std::string> why;  // after the collector's line; PATH is the file
  };
  // Columns count from 1: in the first text the opening brace is column 1, the digit 17 and the
  // valid comma 18, so the second comma, where parsing fails, is column 19.
  const undecodable_case cases[] = {
      {"{\"sample_rate\": 1,, }", {R"(warning: PATH is not valid JSON: line 1, column 19, at ", }")"}},
      {R"({"sample_rate": "10", "devices": [{"modbus": {"port": 5.5}}]})",
       {R"(warning: sample_rate is the string "10", where a whole number belongs)",
        "warning: devices[0].modbus.port is the number 5.5, where a whole number belongs (no fraction, no exponent)"}},
  };
  for (const undecodable_case& c : cases) {
    const temp_file file(c.text);
    const run_result r = run_probe({"-c", file.path()});
    const std::vector<std::string> err = lines_of(r.err);
    const auto unable = std::find_if(
        err.begin(), err.end(), [](const std::string& l) { return l.ends_with(": Unable to evaluate config data"); });
    ASSERT_NE(unable, err.end()) << r.err;
    std::vector<std::string> want;
    // Taken by value, since PATH is replaced in it and the cases are const. The real path is known
    // only once the temporary file exists.
    for (std::string line : c.why) {
      if (const auto at = line.find("PATH"); at != std::string::npos) line.replace(at, 4, file.path());
      want.push_back(line);
    }
    // The distance counts the collector's line itself, hence the 1. Without this check the range
    // built below could run past the end of the output.
    ASSERT_GE(static_cast<std::size_t>(err.end() - unable), want.size() + 1) << r.err;
    EXPECT_EQ(std::vector<std::string>(unable + 1, unable + 1 + static_cast<std::ptrdiff_t>(want.size())), want)
        << r.err;
  }
}

// The expected result depends on the machine: the test asks the kernel the same question and
// requires one warning or none accordingly, so it can run on hosts with and without time
// synchronisation.
TEST(ProbeClock, WarnsExactlyWhenTheKernelReportsTheClockUnsynchronised) {
  const temp_file file(R"({"devices": []})", 0600);
  const run_result r = run_probe({"-c", file.path()});
  // The braces zero the structure, and with `modes` at 0 adjtimex() only reads the clock's state.
  // Garbage there could ask for a change of the clock, or fail for lack of privilege.
  struct timex now {};
  const int state = ::adjtimex(&now);
  ASSERT_GE(state, 0);
  // Either sign is enough: the return value can be TIME_ERROR, or the status word can carry
  // STA_UNSYNC.
  const bool unsynchronised = state == TIME_ERROR || (now.status & STA_UNSYNC) != 0;
  std::size_t clock_lines = 0;
  for (const std::string& line : lines_of(r.err)) {
    if (!line.starts_with(clock_warning_start)) continue;
    ++clock_lines;
    EXPECT_NE(line.find("time-sync.target"), std::string::npos) << line;
    EXPECT_NE(line.find("systemd-time-wait-sync.service"), std::string::npos) << line;
  }
  // Compares the count and not mere presence, so a warning printed twice fails as well.
  EXPECT_EQ(clock_lines, unsynchronised ? 1u : 0u) << r.err;
}

}  // namespace
}  // namespace fieldpoll::test
