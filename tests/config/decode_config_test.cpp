/*
 * Runs JSON texts through decode_config and checks both the status it returns and the record it
 * fills. Most checks are rows of decode_case, which one parameterised test decodes into a fresh
 * config and compares with the expected one through describe's text. Since the record is compared
 * after a failure too, the tables fix what a failed call leaves behind: nothing for broken syntax,
 * everything but the offending value for a wrong type. Small helpers build the expected records
 * and the texts around a single value. The separate tests at the end read the example
 * configuration and check what config_notes records during decoding.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "config/decode_config.h"

namespace fieldpoll {
namespace {

// Every field, factors in hexadecimal so that a differing bit shows.
std::string describe(const config& c) {
  std::string out = "sample_rate=" + std::to_string(c.SampleRate) + " host=" + c.InfluxdbHost +
                    " port=" + std::to_string(c.InfluxdbPort) + " token=" + c.InfluxdbToken + "\n";
  // Devices and registers are written in list order, so a missing, extra or swapped element
  // changes the text and not just a changed value.
  for (const device& d : c.Devices) {
    out += " device name=" + d.Name + " type=" + d.Type + " protocol=" + d.Modbus.Protocol +
           " baud=" + std::to_string(d.Modbus.BaudRate) + " slave=" + std::to_string(d.Modbus.SlaveAddress) +
           " host=" + d.Modbus.Host + " port=" + std::to_string(d.Modbus.Port) + "\n";
    for (const register_& r : d.Registers) {
      char factor[64];
      // Widening a float to double is exact, so %a shows the stored value without rounding. It
      // also prints the sign of zero, which == would hide: the negative_underflow case needs
      // -0x0p+0 and would not accept 0x0p+0.
      std::snprintf(factor, sizeof factor, "%a", static_cast<double>(r.Factor));
      out += "  register name=" + r.Name + " type=" + r.Type + " address=" + std::to_string(r.Address) +
             " quantity=" + std::to_string(r.Quantity) + " factor=" + factor + " unit=" + r.Unit + "\n";
    }
  }
  return out;
}

// The other fields keep their defaults, so comparing against this record also shows that decoding
// wrote nothing besides the rate.
config with_rate(std::int64_t rate) {
  config c;
  c.SampleRate = rate;
  return c;
}

// Takes the list by value and moves it in, so callers can pass a braced list of devices built on
// the spot.
config with_devices(std::vector<device> devices) {
  config c;
  c.Devices = std::move(devices);
  return c;
}

device with_registers(std::vector<register_> registers) {
  device d;
  d.Registers = std::move(registers);
  return d;
}

// Name, type, address, quantity and unit stay at their defaults, matching a register object whose
// one key is the factor.
register_ factor_register(float f) {
  register_ r;
  r.Factor = f;
  return r;
}

// The record that factor_text's JSON should decode to: one device holding one register. The two
// must keep the same shape, or each case in the Factors table fails for a reason unrelated to its
// number.
config with_factor(float f) { return with_devices({with_registers({factor_register(f)})}); }
// The argument is pasted in as raw JSON, not formatted from a float. That lets a case choose the
// exact digits, such as 1e39, and also pass null or a quoted string.
std::string factor_text(const std::string& number) {
  return R"({"devices":[{"registers":[{"factor":)" + number + "}]}]}";
}

// Must stay in step with full_config below, which spells out the same values as a record.
constexpr const char* full_text = R"({
  "sample_rate": 10,
  "influxdb_host": "127.0.0.1",
  "influxdb_port": 8086,
  "influxdb_token": "t0ken",
  "devices": [
    {"name": "meter", "type": "sdm630",
     "modbus": {"protocol": "tcp", "baud_rate": 9600, "slave_address": 1, "host": "10.0.0.5", "port": 502},
     "registers": [
       {"name": "voltage", "type": "float", "address": 0, "quantity": 2, "factor": 0.1, "unit": "V"},
       {"name": "power", "type": "int", "address": 12, "quantity": 1, "factor": 1, "unit": "W"}]}
  ]
})";

config full_config() {
  config c;
  c.SampleRate = 10;
  c.InfluxdbHost = "127.0.0.1";
  c.InfluxdbPort = 8086;
  c.InfluxdbToken = "t0ken";
  device d;
  d.Name = "meter";
  d.Type = "sdm630";
  // Initialised by position: protocol, baud rate, slave address, host, port. Reordering the
  // struct's integer members would put 9600 and 1 into the wrong fields without a compile error.
  d.Modbus = {"tcp", 9600, 1, "10.0.0.5", 502};
  // 0.1 has no exact binary form, so the expected factor is the float nearest to it. A decoder
  // that ended on a neighbouring float would differ in describe's hexadecimal output.
  d.Registers = {{"voltage", "float", 0, 2, 0.1f, "V"}, {"power", "int", 12, 1, 1.0f, "W"}};
  c.Devices = {d};
  return c;
}

// One row of a table. The expected record counts when fails is true as well: it then states what
// must be left in the config after the error.
struct decode_case {
  std::string name;
  std::string text;
  config expected;
  bool fails;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// decode_case. Without it a failing case would be reported as a dump of the object's bytes.
void PrintTo(const decode_case& c, std::ostream* os) { *os << c.name; }

class Decoding : public ::testing::TestWithParam<decode_case> {};

TEST_P(Decoding, FillsTheRecords) {
  const auto& c = GetParam();
  // Starts from defaults for each case, so whatever is found in it afterwards came from this one
  // text.
  config got;
  const status outcome = decode_config(c.text, got);
  // Both checks are EXPECT, so a case with the wrong status still reports the record it produced.
  // The JSON text is added to the message because the case name alone doesn't show the input.
  EXPECT_EQ(!outcome.ok(), c.fails) << c.text;
  EXPECT_EQ(describe(got), describe(c.expected)) << c.text;
}

// Names the cases in test output and filters. GoogleTest accepts letters, digits and underscores
// here and requires names to be unique within one instantiation. Reuse across tables is fine, as
// with "exponent" in both Integers and Factors, because the table's prefix differs.
std::string case_name(const ::testing::TestParamInfo<decode_case>& info) { return info.param.name; }

// The untouched record, expected wherever decoding must store nothing.
const config zero{};

// Many of these texts hold a good sample_rate of 5 before the error, yet expect zero: an error
// found late must not leave earlier values in the record. The last two cases pin the nesting
// limit. The outer object counts as one level, so 9999 brackets make 10000 levels and pass, while
// 10000 brackets make 10001 and fail. The brackets sit under an unknown key, so skipped values
// count towards the depth too.
INSTANTIATE_TEST_SUITE_P(
    Syntax, Decoding,
    ::testing::Values(decode_case{"empty", "", zero, true},
                      decode_case{"only_space", " \n\t\r", zero, true},
                      decode_case{"byte_order_mark", "\xEF\xBB\xBF{\"sample_rate\":5}", zero, true},
                      decode_case{"trailing_comma", "{\"sample_rate\":5,}", zero, true},
                      decode_case{"comment_at_end", "{\"sample_rate\":5}\n// done", zero, true},
                      decode_case{"block_comment_at_end", "{\"sample_rate\":5}/**/", zero, true},
                      decode_case{"single_quotes", "{'sample_rate':5}", zero, true},
                      decode_case{"leading_zero", "{\"sample_rate\":05}", zero, true},
                      decode_case{"control_in_string", "{\"sample_rate\":5,\"influxdb_host\":\"a\tb\"}", zero, true},
                      decode_case{"text_after_value", "{\"sample_rate\":5} x", zero, true},
                      decode_case{"two_values", "{\"sample_rate\":5}{}", zero, true},
                      decode_case{"too_deep", "{\"sample_rate\":5,\"x\":" + std::string(10000, '[') +
                                                  std::string(10000, ']') + "}",
                                  zero, true},
                      decode_case{"deep_but_allowed", "{\"sample_rate\":5,\"x\":" + std::string(9999, '[') +
                                                          std::string(9999, ']') + "}",
                                  with_rate(5), false}),
    case_name);

// A top-level null is accepted and changes nothing, like an empty object. Any other value that
// isn't an object is an error, and an array is not searched: the sample_rate inside the
// one-element list stays unread.
INSTANTIATE_TEST_SUITE_P(
    TopLevel, Decoding,
    ::testing::Values(decode_case{"null", "null", zero, false}, decode_case{"null_in_space", " null\n", zero, false},
                      decode_case{"array", "[{\"sample_rate\":5}]", zero, true},
                      decode_case{"string", "\"x\"", zero, true}, decode_case{"number", "5", zero, true},
                      decode_case{"boolean", "true", zero, true}, decode_case{"empty_object", "{}", zero, false},
                      decode_case{"full", full_text, full_config(), false}),
    case_name);

// Expected by the mismatch cases that put a bad value between these two keys. The host comes
// before it and the port after it, so finding both proves that decoding went on past the mismatch.
config host_and_port() {
  config c;
  c.InfluxdbHost = "h";
  c.InfluxdbPort = 8086;
  return c;
}

device with_name(const std::string& name) {
  device d;
  d.Name = name;
  return d;
}

// Type, baud rate and unit hold wrong types in the matching text and so stay at their defaults.
// Their neighbours name, host and register name are still filled, at each of the three nesting
// levels.
config mismatches_in_unused_keys() {
  config c = with_devices({with_name("a")});
  c.Devices[0].Modbus.Host = "m";
  c.Devices[0].Registers = {register_{"r", "", 0, 0, 0.0f, ""}};
  return c;
}

// Keys match without regard to case, and by Unicode folding rather than ASCII alone: the bytes C5
// BF are the long s, U+017F, which folds to s. The literal is split after \xBF because a hex
// escape takes in every hex digit that follows, and the a of "ample" is one. Keys that don't match
// are skipped with their whole value, so the sample_rate of 9 nested under foo doesn't reach the
// record, and they cause no error.
INSTANTIATE_TEST_SUITE_P(
    Keys, Decoding,
    ::testing::Values(
        decode_case{"upper_case", R"({"SAMPLE_RATE":3})", with_rate(3), false},
        decode_case{"mixed_case", R"({"Sample_Rate":3})", with_rate(3), false},
        decode_case{"long_s", "{\"\xC5\xBF" "ample_rate\":3}", with_rate(3), false},
        decode_case{"nested_case", R"({"Devices":[{"NAME":"a","Modbus":{"Host":"m"}}]})",
                    [] {
                      config c = with_devices({with_name("a")});
                      c.Devices[0].Modbus.Host = "m";
                      return c;
                    }(),
                    false},
        decode_case{"kelvin_sign", "{\"influxdb_to\xE2\x84\xAA" "en\":\"t\"}",
                    [] {
                      // The key spells its k as the Kelvin sign, U+212A, which folds to k. Its
                      // literal is split before "en" for the same reason as the long s: e is a hex
                      // digit.
                      config c;
                      c.InfluxdbToken = "t";
                      return c;
                    }(),
                    false},
        decode_case{"unknown_keys", R"({"foo":[1,{"sample_rate":9}],"sample_rate":3,"bar":{"x":true}})", with_rate(3),
                    false},
        decode_case{"invalid_byte_in_key", "{\"sample_rate\xFF\":3}", zero, false},
        decode_case{"no_partial_match", R"({"sample":3,"sample_rate_":4,"samplerate":5})", zero, false}),
    case_name);

// A value of the wrong type makes the call fail but is otherwise passed over. A fraction is not
// truncated: 2.5 leaves the rate at 0, not 2. A bad list element still takes its place, so in
// wrong_element the 5 becomes a default device and "c" stays at index 2. In wrong_register the
// null and the "x" leave the same empty register, though only the "x" is an error.
INSTANTIATE_TEST_SUITE_P(
    Mismatches, Decoding,
    ::testing::Values(
        decode_case{"fraction_for_integer", R"({"influxdb_host":"h","sample_rate":2.5,"influxdb_port":8086})",
                    host_and_port(), true},
        decode_case{"string_for_integer", R"({"influxdb_host":"h","sample_rate":"5","influxdb_port":8086})",
                    host_and_port(), true},
        decode_case{"boolean_for_integer", R"({"influxdb_host":"h","sample_rate":true,"influxdb_port":8086})",
                    host_and_port(), true},
        decode_case{"object_for_integer", R"({"influxdb_host":"h","sample_rate":{"a":1},"influxdb_port":8086})",
                    host_and_port(), true},
        decode_case{"number_for_string", R"({"influxdb_host":"h","influxdb_token":5,"influxdb_port":8086})",
                    host_and_port(), true},
        decode_case{"array_for_string", R"({"influxdb_host":"h","influxdb_token":["t"],"influxdb_port":8086})",
                    host_and_port(), true},
        decode_case{"unused_keys",
                    R"({"devices":[{"name":"a","type":7,"modbus":{"baud_rate":"fast","host":"m"},
                        "registers":[{"name":"r","unit":1}]}]})",
                    mismatches_in_unused_keys(), true},
        decode_case{"scalar_for_modbus", R"({"devices":[{"name":"a","modbus":"tcp"}]})", with_devices({with_name("a")}),
                    true},
        decode_case{"array_for_modbus", R"({"devices":[{"name":"a","modbus":[1]}]})", with_devices({with_name("a")}),
                    true},
        decode_case{"object_for_list", R"({"sample_rate":1,"devices":{"name":"a"}})", with_rate(1), true},
        decode_case{"scalar_for_list", R"({"sample_rate":1,"devices":"a"})", with_rate(1), true},
        decode_case{"wrong_element", R"({"devices":[{"name":"a"},5,{"name":"c"}]})",
                    with_devices({with_name("a"), device{}, with_name("c")}), true},
        decode_case{"wrong_register",
                    R"({"devices":[{"registers":[null,"x",{"name":"r"}]}]})",
                    with_devices({with_registers({register_{}, register_{}, register_{"r", "", 0, 0, 0.0f, ""}})}),
                    true}),
    case_name);

config ports(std::int64_t port) {
  config c;
  c.InfluxdbPort = port;
  return c;
}

// The number goes in as text, so a case can hold literals that no std::int64_t could, such as
// 9223372036854775808.
std::string port_text(const std::string& number) { return "{\"influxdb_port\":" + number + "}"; }

// The full signed 64-bit range is accepted, and one step past either end is an error that leaves 0
// instead of clamping to the limit. The written form decides as well: 1.0, 1e3 and 0e0 are whole
// numbers in value but are refused for their point or exponent.
INSTANTIATE_TEST_SUITE_P(
    Integers, Decoding,
    ::testing::Values(decode_case{"minus_zero", port_text("-0"), ports(0), false},
                      decode_case{"negative", port_text("-1"), ports(-1), false},
                      decode_case{"largest", port_text("9223372036854775807"), ports(INT64_MAX), false},
                      decode_case{"smallest", port_text("-9223372036854775808"), ports(INT64_MIN), false},
                      decode_case{"two_to_63", port_text("9223372036854775808"), zero, true},
                      decode_case{"below_smallest", port_text("-9223372036854775809"), zero, true},
                      decode_case{"point_zero", port_text("1.0"), zero, true},
                      decode_case{"exponent", port_text("1e3"), zero, true},
                      decode_case{"exponent_zero", port_text("0e0"), zero, true}),
    case_name);

// Too large is an error, too small is not. The float limit rounds at about 3.40282356779733662e38,
// halfway between FLT_MAX and the next step: a last digit of 6 falls below and gives FLT_MAX, 7
// falls above and fails. At the other end 1e-45 is more than half the smallest subnormal, about
// 1.4e-45, and rounds up to it, while 1e-50 becomes zero and keeps its sign. The twenty-digit
// exponents don't fit in 64 bits, so they check that reading the exponent doesn't wrap around.
INSTANTIATE_TEST_SUITE_P(
    Factors, Decoding,
    ::testing::Values(
        decode_case{"one_tenth", factor_text("0.1"), with_factor(0.1f), false},
        decode_case{"integer", factor_text("2"), with_factor(2.0f), false},
        decode_case{"exponent", factor_text("1.5E-3"), with_factor(1.5E-3f), false},
        // Just above the midpoint between 1 and the next float: the nearest double is the
        // midpoint itself, which would round down to 1 a second time.
        decode_case{"rounded_once", factor_text("1.000000059604644775390625001"),
                    with_factor(std::nextafter(1.0f, 2.0f)), false},
        decode_case{"midpoint_to_even", factor_text("1.000000059604644775390625"), with_factor(1.0f), false},
        decode_case{"largest", factor_text("3.4028235e38"), with_factor(FLT_MAX), false},
        decode_case{"rounds_down_to_largest", factor_text("3.4028235677973366e38"), with_factor(FLT_MAX), false},
        decode_case{"rounds_beyond_largest", factor_text("3.4028235677973367e38"), with_factor(0.0f), true},
        decode_case{"overflow", factor_text("1e39"), with_factor(0.0f), true},
        decode_case{"negative_overflow", factor_text("-1e39"), with_factor(0.0f), true},
        decode_case{"huge_exponent", factor_text("1e99999999999999999999"), with_factor(0.0f), true},
        decode_case{"tiny_fraction_huge_exponent", factor_text("0.0001e50"), with_factor(0.0f), true},
        decode_case{"subnormal", factor_text("1e-45"), with_factor(std::nextafter(0.0f, 1.0f)), false},
        decode_case{"underflow", factor_text("1e-50"), with_factor(0.0f), false},
        decode_case{"negative_underflow", factor_text("-1e-50"), with_factor(-0.0f), false},
        decode_case{"huge_negative_exponent", factor_text("5e-99999999999999999999"), with_factor(0.0f), false},
        decode_case{"string", factor_text("\"0.1\""), with_factor(0.0f), true}),
    case_name);


register_ named_register(const std::string& name, std::int64_t address) {
  register_ r;
  r.Name = name;
  r.Address = address;
  return r;
}

// The outcome of two modbus objects in one device: the host survives from the first, the port 1 is
// overwritten by 2, and the protocol is added by the second.
config modbus_merged() {
  config c = with_devices({device{}});
  c.Devices[0].Modbus.Host = "a";
  c.Devices[0].Modbus.Port = 2;
  c.Devices[0].Modbus.Protocol = "tcp";
  return c;
}

// What null does depends on the field. A scalar or the modbus object keeps what it had, so a rate
// of 5 followed by null stays 5. A list is emptied, so the device read earlier is gone. As a list
// element, null still adds an entry, left at its defaults.
INSTANTIATE_TEST_SUITE_P(
    Nulls, Decoding,
    ::testing::Values(
        decode_case{"scalars_stay", R"({"sample_rate":null,"influxdb_host":null})", zero, false},
        decode_case{"earlier_value_stays", R"({"sample_rate":5,"sample_rate":null})", with_rate(5), false},
        decode_case{"devices_null", R"({"devices":[{"name":"a"}],"devices":null})", zero, false},
        decode_case{"null_device", R"({"devices":[null]})", with_devices({device{}}), false},
        decode_case{"modbus_null", R"({"devices":[{"modbus":{"host":"a"},"modbus":null}]})",
                    [] {
                      config c = with_devices({device{}});
                      c.Devices[0].Modbus.Host = "a";
                      return c;
                    }(),
                    false},
        decode_case{"registers_null", R"({"devices":[{"registers":null}]})", with_devices({device{}}), false},
        decode_case{"empty_list", R"({"devices":[]})", zero, false},
        decode_case{"factor_null", factor_text("null"), with_factor(0.0f), false}),
    case_name);

// A repeated scalar takes the last value, even when the keys differ in case. A repeated list is
// decoded over the old one index by index and then cut to the new length. In list_cut, register 0
// keeps its name "a" while its address goes from 1 to 7, and "b" is dropped. In list_grown, the
// second entry has no predecessor and starts from defaults.
INSTANTIATE_TEST_SUITE_P(
    Duplicates, Decoding,
    ::testing::Values(
        decode_case{"scalar_replaced", R"({"sample_rate":1,"sample_rate":2})", with_rate(2), false},
        decode_case{"folded_key_replaces", R"({"sample_rate":1,"SAMPLE_RATE":2})", with_rate(2), false},
        decode_case{"modbus_merged",
                    R"({"devices":[{"modbus":{"host":"a","port":1},"modbus":{"port":2,"protocol":"tcp"}}]})",
                    modbus_merged(), false},
        decode_case{"list_cut", R"({"devices":[{"registers":[{"name":"a","address":1},{"name":"b"}],
                                                "registers":[{"address":7}]}]})",
                    with_devices({with_registers({named_register("a", 7)})}), false},
        decode_case{"list_grown", R"({"devices":[{"registers":[{"name":"a"}],
                                                  "registers":[{"address":2},{"name":"c"}]}]})",
                    with_devices({with_registers({named_register("a", 2), named_register("c", 0)})}), false},
        decode_case{"null_element_keeps_earlier", R"({"devices":[{"name":"a"}],"devices":[null]})",
                    with_devices({with_name("a")}), false},
        decode_case{"cut_then_grown_starts_from_zero",
                    R"({"devices":[{"name":"a"},{"name":"b"}],"devices":[{}],"devices":[{},{"type":"t"}]})",
                    [] {
                      // The second list cuts the devices to "a" alone, and the third grows them to
                      // two again. The new device has type "t" and no name: the "b" that once
                      // stood at index 1 must not come back.
                      config c = with_devices({with_name("a"), device{}});
                      c.Devices[1].Type = "t";
                      return c;
                    }(),
                    false}),
    case_name);

config host(const std::string& h) {
  config c;
  c.InfluxdbHost = h;
  return c;
}

std::string host_text(const std::string& literal) { return "{\"influxdb_host\":\"" + literal + "\"}"; }

// Invalid UTF-8 is repaired, not refused. Each bad byte becomes U+FFFD, the bytes EF BF BD, so the
// cut sequence E2 82 yields two of them. A lone surrogate escape yields one, and the x after it
// survives. A proper pair is joined: D83D and DE00 give 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600,
// which is F0 9F 98 80 in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Strings, Decoding,
    ::testing::Values(decode_case{"escapes", host_text("a\\u00e9\\n\\\"b"), host("a\xC3\xA9\n\"b"), false},
                      decode_case{"invalid_byte", host_text("a\xFF" "b"), host("a\xEF\xBF\xBD" "b"), false},
                      decode_case{"cut_sequence", host_text("\xE2\x82"), host("\xEF\xBF\xBD\xEF\xBF\xBD"), false},
                      decode_case{"lone_surrogate", host_text("\\uD800x"), host("\xEF\xBF\xBDx"), false},
                      decode_case{"surrogate_pair", host_text("\\uD83D\\uDE00"), host("\xF0\x9F\x98\x80"), false}),
    case_name);

TEST(ExampleConfiguration, DecodesCleanly) {
  std::ifstream in(std::string(FIELDPOLL_SOURCE_DIR) + "/examples/config.json");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration. If the file can't be opened, the text is empty, which decode_config rejects, so
  // the test fails at the next check instead of passing on nothing.
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  config c;
  EXPECT_TRUE(decode_config(text, c).ok());
  EXPECT_EQ(c.InfluxdbHost, "127.0.0.1");
  ASSERT_EQ(c.Devices.size(), 2u);
  for (const device& d : c.Devices) {
    EXPECT_EQ(d.Modbus.Protocol, "tcp");
    EXPECT_FALSE(d.Registers.empty());
    // A factor left out decodes to 0 without an error, so this catches a register in the example
    // that lacks one.
    for (const register_& r : d.Registers) EXPECT_NE(r.Factor, 0.0f) << r.Name;
  }
}

// The notes tell a missing factor (or a null one) from a written 0, as decoding saw them.
TEST(ConfigNotes, RecordWhichRegistersHadAFactorWritten) {
  // The mark follows the presence of a value, not its usefulness: a 0 and a string of the wrong
  // type both count as written, while null counts as absent. A factor key at the top level or
  // directly in a device marks no register.
  const struct {
    const char* Name;
    std::string Text;
    std::vector<std::vector<bool>> Written;  // [device][register]
  } cases[] = {
      {"written_missing_null",
       R"({"devices":[{"registers":[{"factor":0},{"name":"x"},{"factor":null},{"Factor":2}]},)"
       R"({"registers":[{"factor":1}]}]})",
       {{true, false, false, true}, {true}}},
      {"wrong_type_still_written", R"({"devices":[{"registers":[{"factor":"1"}]}]})", {{true}}},
      {"elsewhere_is_no_factor", R"({"factor":1,"devices":[{"factor":1,"registers":[{"unit":"V"}]}]})", {{false}}},
      // Later lists are decoded over the earlier ones; a register cut away and then
      // added again starts without a factor.
      {"a_list_cut_short_forgets",
       R"({"devices":[{"registers":[{"factor":1},{"factor":1}]}],"devices":[{"registers":[{}]}],)"
       R"("devices":[{"registers":[{},{}]},{"registers":[{}]}]})",
       {{true, false}, {false}}},
  };
  for (const auto& c : cases) {
    config got;
    // Fresh notes for each case, so marks can't carry over. The status of the call is ignored
    // because one case holds a wrong type and fails, and its notes must be filled all the same.
    config_notes notes;
    (void)decode_config(c.Text, got, &notes);
    // ASSERT rather than EXPECT here and for the registers: the loops index got by the expected
    // sizes and would run past its end if it held fewer elements.
    ASSERT_EQ(got.Devices.size(), c.Written.size()) << c.Name;
    for (std::size_t d = 0; d < c.Written.size(); ++d) {
      ASSERT_EQ(got.Devices[d].Registers.size(), c.Written[d].size()) << c.Name << " device " << d;
      for (std::size_t r = 0; r < c.Written[d].size(); ++r) {
        EXPECT_EQ(notes.factor_written(d, r), c.Written[d][r]) << c.Name << " device " << d << " register " << r;
      }
    }
    // Asking about a device one past the last must answer false, not read out of range.
    EXPECT_FALSE(notes.factor_written(c.Written.size(), 0)) << c.Name;
  }
}

// Each value of the wrong type is named by where it sits and what it is; decoding fails
// exactly when there is one.
TEST(ConfigNotes, NameEachValueOfTheWrongType) {
  using json::kind;
  const struct {
    std::string Text;
    // Listed in the order the values stand in the text. Each row gives the path, the kind found,
    // its text, the kind wanted and whether a whole number was required. Arrays and objects have
    // an empty text, and the top-level value has an empty path. When found and wanted are both
    // number, the text tells why it was refused: 2.5 has a fraction, while 9223372036854775808 and
    // 1e39 are out of range.
    std::vector<type_mismatch> Mismatches;
  } cases[] = {
      {R"({"sample_rate": 10, "devices": [{"registers": [{"factor": 1}]}]})", {}},
      {R"({"devices": [null, {"registers": [{"factor": "0.1"}]}]})",
       {{"devices[1].registers[0].factor", kind::string, "0.1", kind::number, false}}},
      {R"({"sample_rate": 2.5, "influxdb_port": "8086", "influxdb_host": 8086})",
       {{"sample_rate", kind::number, "2.5", kind::number, true},
        {"influxdb_port", kind::string, "8086", kind::number, true},
        {"influxdb_host", kind::number, "8086", kind::string, false}}},
      // Keys as written; a skipped key and its value never count.
      {R"({"Devices": [{"MODBUS": {"Port": 9223372036854775808, "extra": [true]}}]})",
       {{"Devices[0].MODBUS.Port", kind::number, "9223372036854775808", kind::number, true}}},
      {R"({"devices": [{"registers": [{"factor": [1]}, {"factor": {}}]}]})",
       {{"devices[0].registers[0].factor", kind::array, "", kind::number, false},
        {"devices[0].registers[1].factor", kind::object, "", kind::number, false}}},
      {R"({"devices": [{"modbus": {"unit_id": 1.5}, "group_reads": 1}, {"modbus": {"unit_id": {}}, "group_reads": []}]})",
       {{"devices[0].modbus.unit_id", kind::number, "1.5", kind::number, true},
        {"devices[0].group_reads", kind::number, "1", kind::boolean, false},
        {"devices[1].modbus.unit_id", kind::object, "", kind::number, true},
        {"devices[1].group_reads", kind::array, "", kind::boolean, false}}},
      {R"({"devices": [{"registers": [{}, {"factor": 1e39, "name": false}]}]})",
       {{"devices[0].registers[1].factor", kind::number, "1e39", kind::number, false},
        {"devices[0].registers[1].name", kind::boolean, "false", kind::string, false}}},
      // Containers where scalars belong and the other way round, and whole lists.
      {R"({"devices": [{"modbus": [1], "name": {"a": 1}}, 7], "devices": {}})",
       {{"devices[0].modbus", kind::array, "", kind::object, false},
        {"devices[0].name", kind::object, "", kind::string, false},
        {"devices[1]", kind::number, "7", kind::object, false},
        {"devices", kind::object, "", kind::array, false}}},
      {R"([{"sample_rate": 1}])", {{"", kind::array, "", kind::object, false}}},
      {R"("config")", {{"", kind::string, "config", kind::object, false}}},
      // Strings are shown decoded.
      {R"({"devices": [{"modbus": {"baud_rate": "96\u00e900"}}]})",
       {{"devices[0].modbus.baud_rate", kind::string, "96\xC3\xA9" "00", kind::number, true}}},
  };
  for (const auto& c : cases) {
    config got;
    config_notes notes;
    const bool decoded = decode_config(c.Text, got, &notes).ok();
    // All the texts in this table are well-formed JSON, so a failure here can come from nothing
    // but a mismatch.
    EXPECT_EQ(decoded, c.Mismatches.empty()) << c.Text;
    // Stops the test when the counts differ, since the loop below indexes both lists with the same
    // i.
    ASSERT_EQ(notes.Mismatches.size(), c.Mismatches.size()) << c.Text;
    for (std::size_t i = 0; i < c.Mismatches.size(); ++i) {
      const type_mismatch& got_one = notes.Mismatches[i];
      const type_mismatch& want = c.Mismatches[i];
      EXPECT_EQ(got_one.Path, want.Path) << c.Text;
      EXPECT_EQ(got_one.Found, want.Found) << c.Text << " " << want.Path;
      EXPECT_EQ(got_one.FoundText, want.FoundText) << c.Text << " " << want.Path;
      EXPECT_EQ(got_one.Wanted, want.Wanted) << c.Text << " " << want.Path;
      EXPECT_EQ(got_one.WantedWhole, want.WantedWhole) << c.Text << " " << want.Path;
    }
  }
}

config buffered(std::int64_t points) {
  config c;
  c.BufferPoints = points;
  return c;
}

// The store buffer's key is a whole number decoded like the others.
INSTANTIATE_TEST_SUITE_P(BufferPoints, Decoding,
                         ::testing::Values(decode_case{"absent", R"({"sample_rate":0})", zero, false},
                                           decode_case{"given", R"({"buffer_points":5000})", buffered(5000), false},
                                           decode_case{"case_folded", R"({"Buffer_Points":7})", buffered(7), false},
                                           decode_case{"fraction", R"({"buffer_points":2.5})", zero, true},
                                           decode_case{"string", R"({"buffer_points":"100"})", zero, true}),
                         case_name);

}  // namespace
}  // namespace fieldpoll
