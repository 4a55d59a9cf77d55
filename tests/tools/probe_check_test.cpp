// The configuration gate's reasons, decided from the file's text alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/read_file.h"
#include "config/read_config.h"
#include "probe/config_check.h"
#include "probe/config_warnings.h"
#include "support/temp_dir.h"

namespace fieldpoll::probe {
namespace {

// A bare run of members without braces, so that site() can splice it in and a case can append
// more. These two settings are enough to keep the faults about an empty host and port 0 out of a
// case that tests something else.
const std::string store = R"("influxdb_host": "127.0.0.1", "influxdb_port": 8086)";
// The smallest device the cases count on to pass with no fault. Placed beside a broken device, it
// keeps "fieldpoll would poll nothing" out of the expected list.
const std::string tcp_device =
    R"({"name": "m", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": 502}, "registers": [{"name": "v", "address": 0, "quantity": 1, "factor": 1}]})";

// Joins text without parsing it, so broken fragments reach the gate as they are. `devices` may be
// empty, which gives `[]`, but `store_settings` may not: the comma after it would then open the
// object and the text would no longer be JSON.
std::string site(const std::string& devices, const std::string& store_settings = store) {
  return "{" + store_settings + R"(, "sample_rate": 10, "devices": [)" + devices + "]}";
}

// Keeps the faults and drops the report's warnings, so a case that expects warnings has to call
// check_config itself.
std::vector<std::string> faults_of(const std::string& text) { return check_config("site.json", text).Faults; }

TEST(ConfigCheck, AWorkingSiteHasNoFault) {
  const check_report r = check_config("site.json", site(tcp_device));
  EXPECT_EQ(r.Faults, std::vector<std::string>{});
  EXPECT_TRUE(r.Decoded);
  // Must stop the test on failure, since the next line indexes the first device.
  ASSERT_EQ(r.Config.Devices.size(), 1u);
  EXPECT_EQ(r.Config.Devices[0].Name, "m");
  // A device left out beside a polled one is a warning's matter, not a fault.
  EXPECT_EQ(faults_of(site(tcp_device + R"(, {"name": "x", "modbus": {"protocol": "rtu"}})")), std::vector<std::string>{});
}

// A syntax error is the only fault reported: with nothing decoded, the checks on store settings
// and polled devices add none, even for the empty text.
TEST(ConfigCheck, FilesThatAreNotJsonNameLineColumnAndText) {
  struct syntax_case {
    std::string text;
    std::string fault;
  };
  // Lines and columns count from 1, and the quoted text starts at the fault and ends with its
  // line, without the carriage return. In the first case the key fills columns 2 to 14, the 1 is
  // at 17 and the second comma at 19. Up to 24 characters are quoted, counted before escaping: the
  // `//` comment is exactly 24 long and stays whole, while the second object is cut and marked
  // with "...". Quoting forward from the fault also leaves the token before `x}` out of the
  // message.
  const syntax_case cases[] = {
      {R"({"sample_rate": 1,, })", R"(error: site.json is not valid JSON: line 1, column 19, at ", }")"},
      {"{\n  \"sample_rate\": 10,\n  \"devices\": [],\n}\n", R"(error: site.json is not valid JSON: line 4, column 1, at "}")"},
      {"{\r\n  \"influxdb_host\": '127.0.0.1'\r\n}", R"(error: site.json is not valid JSON: line 2, column 20, at "'127.0.0.1'")"},
      {"{\"devices\": [] // the meters come later\n}",
       R"(error: site.json is not valid JSON: line 1, column 16, at "// the meters come later")"},
      {R"({"influxdb_token": "abcdefghijklmnopqrstuvwxyz0123456789" x})",
       R"(error: site.json is not valid JSON: line 1, column 59, at "x}")"},
      {R"({"devices": [] }   {"note": "a second object after the first, long enough to be cut"})",
       R"(error: site.json is not valid JSON: line 1, column 20, at "{\"note\": \"a second objec"...)"},
      {"{\"host\": \"a\tb\"}", R"(error: site.json is not valid JSON: line 1, column 12, at "\tb\"}")"},
      {"\xEF\xBB\xBF{}", "error: site.json is not valid JSON: line 1, column 1, at a byte-order mark (U+FEFF), which JSON does not allow"},
      {"", "error: site.json is not valid JSON: line 1, column 1: the text ends before the JSON value does"},
      {"{\"devices\": [\n  {\"name\": \"m\"}\n", "error: site.json is not valid JSON: line 3, column 1: the text ends before the JSON value does"},
      {std::string(10001, '['), "error: site.json is not valid JSON: line 1, column 10001: nested deeper than 10000 levels"},
  };
  // The text shown on failure is cut to 60 characters because one case is 10001 brackets long.
  for (const syntax_case& c : cases) {
    const check_report r = check_config("site.json", c.text);
    EXPECT_EQ(r.Faults, std::vector<std::string>{c.fault}) << c.text.substr(0, 60);
    EXPECT_FALSE(r.Decoded);
  }
}

TEST(ConfigCheck, AFileThatCannotBeReadSaysWhy) {
  // The second argument is either the text or the error from reading it. The reason printed is the
  // one handed in, so the result does not depend on this machine having such a file.
  EXPECT_EQ(check_config("/etc/fieldpoll/site13.json", error("No such file or directory")).Faults,
            std::vector<std::string>{"error: /etc/fieldpoll/site13.json cannot be read: No such file or directory"});
}

TEST(ConfigCheck, ValuesOfTheWrongTypeByTheirKeyPath) {
  struct type_case {
    std::string text;
    std::vector<std::string> faults;
  };
  // Left open after the `[` of the registers: each case adds its register and the closing `]}`.
  const std::string device_with = R"({"name": "m", "modbus": {"protocol": "tcp", "port": 502}, "registers": [)";
  // Type faults come first, then the faults found in the values that remain: the port "8086" is
  // reported as a string and then again as 0, since a rejected value counts as absent. Paths count
  // from 0, so the device after tcp_device is devices[1]. The limits are tested from just outside:
  // 9223372036854775808 is one more than a signed 64-bit integer holds, and 1e39 exceeds the
  // largest float, about 3.4e38. 1e3 is refused for its spelling, although its value is whole. The
  // 2.5 is reported even though site() adds a second sample_rate of 10 after it.
  const type_case cases[] = {
      {site(tcp_device + ", " + device_with + R"({"name": "v", "factor": "0.1"}]})"),
       {R"(error: devices[1].registers[0].factor is the string "0.1", where a number belongs)"}},
      {site(tcp_device, store + R"(, "sample_rate": 2.5)"),
       {"error: sample_rate is the number 2.5, where a whole number belongs (no fraction, no exponent)"}},
      {site(tcp_device, R"("influxdb_host": "127.0.0.1", "influxdb_port": "8086")"),
       {R"(error: influxdb_port is the string "8086", where a whole number belongs)",
        "error: influxdb_port is 0: every write fails; write the store's port, from 1 to 65535 (InfluxDB listens on 8086)"}},
      {site(device_with + R"({"name": "v", "factor": 1e39, "address": 1e3}]})"),
       {"error: devices[0].registers[0].factor is the number 1e39, beyond the range of a 32-bit float",
        "error: devices[0].registers[0].address is the number 1e3, where a whole number belongs (no fraction, no exponent)"}},
      {site(R"({"name": "m", "modbus": {"protocol": "tcp", "port": 9223372036854775808}})"),
       {"error: devices[0].modbus.port is the number 9223372036854775808, beyond the signed 64-bit range of a whole number"}},
      // A wrong type makes the value absent: a protocol of the wrong type polls nothing.
      {site(R"({"name": "m", "modbus": {"protocol": true}})"),
       {"error: devices[0].modbus.protocol is true, where a string belongs",
        R"(error: no device has protocol "tcp": fieldpoll would poll nothing)"}},
      {site(R"({"name": "m", "modbus": "tcp://127.0.0.1:502"})"),
       {R"(error: devices[0].modbus is the string "tcp://127.0.0.1:502", where an object belongs)",
        R"(error: no device has protocol "tcp": fieldpoll would poll nothing)"}},
      {site(tcp_device + R"(, {"name": "x", "registers": {"name": "v"}})"),
       {"error: devices[1].registers is an object, where an array belongs"}},
      {site(tcp_device + R"(, {"name": ["a"], "type": 3})"),
       {"error: devices[1].name is an array, where a string belongs",
        "error: devices[1].type is the number 3, where a string belongs"}},
      {R"([{"sample_rate": 10}])",
       {"error: the top level is an array, where an object belongs",
        "error: influxdb_host is empty: every write fails; write the store's host name or address",
        "error: influxdb_port is 0: every write fails; write the store's port, from 1 to 65535 (InfluxDB listens on 8086)",
        R"(error: no device has protocol "tcp": fieldpoll would poll nothing)"}},
  };
  // Whole lists are compared, so an extra fault or a changed order fails the case too.
  for (const type_case& c : cases) EXPECT_EQ(faults_of(c.text), c.faults) << c.text;
}

TEST(ConfigCheck, NoPolledDeviceAndStoreSettingsThatFailEveryWrite) {
  struct site_case {
    std::string text;
    std::vector<std::string> faults;
  };
  const std::string nothing_polled = R"(error: no device has protocol "tcp": fieldpoll would poll nothing)";
  // What a configuration with nothing set yields, in the order reported. `null` at the top level
  // gives the same list as `{}`, without the type fault an array gets there.
  const std::vector<std::string> all_zero = {
      "error: influxdb_host is empty: every write fails; write the store's host name or address",
      "error: influxdb_port is 0: every write fails; write the store's port, from 1 to 65535 (InfluxDB listens on 8086)",
      nothing_polled};
  // The protocol is matched by case, so "TCP" polls nothing, and a `null` among the devices adds
  // no fault. A host with both a scheme and a port gets one fault for each, both giving the same
  // complete correction. "::1" is recognised as an address, so its colons do not count as a port.
  // "a b" matches none of these and is caught by the check of the whole URL, whose reason is
  // passed on.
  const site_case cases[] = {
      {"null", all_zero},
      {"{}", all_zero},
      {site(""), {nothing_polled}},
      {site(R"({"name": "m", "modbus": {"protocol": "TCP"}}, null)"), {nothing_polled}},
      {site(tcp_device, R"("influxdb_host": "http://127.0.0.1:8086", "influxdb_port": 8086)"),
       {R"(error: influxdb_host "http://127.0.0.1:8086" holds a scheme, but fieldpoll writes "http://" in front of the host itself: write influxdb_host "127.0.0.1" and influxdb_port 8086)",
        R"(error: influxdb_host "http://127.0.0.1:8086" holds a port, which goes in influxdb_port: write influxdb_host "127.0.0.1" and influxdb_port 8086)"}},
      {site(tcp_device, R"("influxdb_host": "::1", "influxdb_port": 8086)"),
       {R"(error: influxdb_host "::1" is an IPv6 address, which a URL takes in brackets: write "[::1]")"}},
      {site(tcp_device, R"("influxdb_host": "a b", "influxdb_port": 8086)"),
       {R"(error: the store's address does not work: invalid server URL "http://a b:8086": Bad hostname; every write fails)"}},
  };
  for (const site_case& c : cases) EXPECT_EQ(faults_of(c.text), c.faults) << c.text;
}

// The collector leaves only the device or register out: a warning in its words, and a
// fault only when no device is left to poll.
TEST(ConfigCheck, ValuesOutOfRangeAsTheCollectorLogsThem) {
  // The modbus object is left open so that a case can add unit_id before closing it.
  const std::string modbus = R"("modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": 502)";
  struct range_case {
    std::string devices;
    std::vector<std::string> warnings;
    std::vector<std::string> faults;
  };
  // 255 is the last unit_id accepted and 256 the first refused. The same bad device appears twice:
  // beside tcp_device it gives only the warning, alone it gives the warning and a fault. That
  // fault says every tcp device "is left out", unlike the "no device has protocol" wording for a
  // site without one. A bad format drops only its register.
  const range_case cases[] = {
      {R"({"name": "m", )" + modbus + R"(, "unit_id": 255}, "registers": [{"name": "v", "format": "float32", "table": "input"}]})", {}, {}},
      {tcp_device + R"(, {"name": "m", )" + modbus + R"(, "unit_id": 256}})",
       {R"(warning: Device "m" left out: unit_id 256 is not within 0 to 255)"}, {}},
      {R"({"name": "m", )" + modbus + R"(, "unit_id": 256}})",
       {R"(warning: Device "m" left out: unit_id 256 is not within 0 to 255)"},
       {R"(error: every device with protocol "tcp" is left out: fieldpoll would poll nothing)"}},
      {tcp_device + R"(, {"name": "n", )" + modbus + R"(}, "registers": [{"name": "v", "format": "float"}]})",
       {R"(warning: Register "v" of device "n" left out: format "float" is not one of int16, uint16, int32, uint32, int64, uint64, float32, float64)"},
       {}},
      // A device fieldpoll does not poll is not judged.
      {tcp_device + R"(, {"name": "x", "modbus": {"protocol": "rtu", "unit_id": -1}})", {}, {}},
  };
  for (const range_case& c : cases) {
    const check_report r = check_config("site.json", site(c.devices));
    EXPECT_EQ(r.Warnings, c.warnings) << c.devices;
    EXPECT_EQ(r.Faults, c.faults) << c.devices;
  }
}

// What the package ships and the README shows must pass the gate and teach no trap.
TEST(ConfigCheck, ShippedConfigurationsPassWithoutAWarning) {
  for (const char* file : {"/packaging/config.json", "/examples/config.json", "/examples/demo/config.json"}) {
    const std::string path = std::string(FIELDPOLL_SOURCE_DIR) + file;
    // The result of reading goes in unopened, so an unreadable file shows up as a fault here.
    const check_report r = check_config(path, read_whole_file(path));
    EXPECT_EQ(r.Faults, std::vector<std::string>{}) << file;
    EXPECT_EQ(r.Warnings, std::vector<std::string>{}) << file;
    // The next check needs the decoded configuration. A failure ends the whole test, so the files
    // after this one are not looked at.
    ASSERT_TRUE(r.Decoded) << file;
    // A second set of warnings, separate from r.Warnings above; a shipped file must be free of
    // both.
    EXPECT_EQ(config_warnings(r.Config, r.Notes, path, std::nullopt), std::vector<std::string>{}) << file;
  }
}

// A register read with a format or as a bit has its own rules for factor and quantity;
// one left out at start-up gets no warning of how it would be read.
TEST(ConfigWarnings, RegistersWithAFormatOrOfBits) {
  struct register_case {
    std::string register_json;
    std::vector<std::string> warnings;
  };
  // With a format or the coil table, a missing factor or quantity draws no warning. The last case
  // has neither, and the same gaps give two. A factor written as 0 is still reported with a
  // format, worded "has factor 0" rather than "has no factor". The register with format "float"
  // has its warning in r.Warnings, which this test does not compare.
  const register_case cases[] = {
      {R"({"name": "v", "address": 0, "format": "float32"})", {}},
      {R"({"name": "v", "address": 0, "format": "uint32", "quantity": 2, "type": "float"})", {}},
      {R"({"name": "v", "address": 0, "table": "coil"})", {}},
      {R"({"name": "v", "address": 0, "format": "float32", "factor": 0})",
       {R"(warning: device "m" register "v" has factor 0: every reading is 0)"}},
      {R"({"name": "v", "address": 0, "format": "float"})", {}},  // left out
      {R"({"name": "v", "address": 0})",
       {R"(warning: device "m" register "v" has no factor: every reading is 0)",
        R"(warning: device "m" register "v" has quantity 0: only 1 or 2 registers make a value, so it is never stored)"}},
  };
  for (const register_case& c : cases) {
    const std::string text = site(R"({"name": "m", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": 502}, "registers": [)" +
                                  c.register_json + "]}");
    const check_report r = check_config("site.json", text);
    ASSERT_TRUE(r.Decoded) << text;
    EXPECT_EQ(config_warnings(r.Config, r.Notes, "site.json", std::nullopt), c.warnings) << c.register_json;
  }
}

// The warnings judge what the collector loads: the same records as its loader gives.
TEST(ConfigCheck, JudgesWhatTheCollectorLoads) {
  // load_config takes a path, so each text has to exist as a real file.
  const test::temp_dir dir("config-check");
  // The second text has values of the wrong type and the third no store settings or protocol. Both
  // have faults but still decode, so the comparison covers flawed sites too. In the third, one
  // device adds a tag key and the other repeats the site's own with another value.
  const std::vector<std::string> texts = {
      site(tcp_device), site(tcp_device + R"(, {"name": 5, "modbus": {"protocol": "tcp", "port": "x"}})"),
      R"({"tags": {"site": "north"}, "devices": [{"name": "m", "tags": {"room": "1"}}, {"name": "n", "tags": {"site": "south"}}]})"};
  for (const std::string& text : texts) {
    const std::string path = dir.write("site.json", text);
    config loaded;
    load_config(path, loaded);
    // Reads back the file the loader has just read, so both sides start from the same bytes.
    const check_report r = check_config(path, read_whole_file(path));
    ASSERT_TRUE(r.Decoded) << text;
    EXPECT_TRUE(r.Config == loaded) << text;
  }
}

}  // namespace
}  // namespace fieldpoll::probe
