/*
 * Checks optional device and register settings in two stages. The decoding tests pass JSON text
 * through decoded() into decode_config and compare the resulting config, including what is left in
 * it after a failure; they are about JSON types and number conversion. The later tests build
 * devices in memory with meter() and reg() and are about ranges and allowed names:
 * setting_findings reports what is left out, and settings_of resolves one register against its
 * device, or yields nothing.
 */
#include "config/register_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/decode_config.h"

namespace fieldpoll {
namespace {

// Returns the config even when decoding fails, with the outcome in `failed`, so that a test can
// inspect what a failed decode left behind.
config decoded(const std::string& text, bool& failed) {
  config c;
  failed = !decode_config(text, c).ok();
  return c;
}

TEST(OptInKeys, DecodeByTheRulesOfTheOthers) {
  bool failed = false;
  const config c = decoded(R"({"devices":[{"Group_Reads":true,"BYTE_ORDER":"CDAB",
      "modbus":{"Unit_ID":7},
      "registers":[{"TABLE":"input","Format":"float32","byte_order":"DCBA","factor":0.1},
                   {"address":3}]}]})",
                           failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(c.Devices.size(), 1u);
  const device& d = c.Devices[0];
  EXPECT_TRUE(d.GroupReads);
  EXPECT_EQ(d.ByteOrder, "CDAB");
  EXPECT_EQ(d.Modbus.UnitId, 7);
  ASSERT_EQ(d.Registers.size(), 2u);
  EXPECT_EQ(d.Registers[0].Table, "input");
  EXPECT_EQ(d.Registers[0].Format, "float32");
  EXPECT_EQ(d.Registers[0].ByteOrder, "DCBA");
  EXPECT_EQ(d.Registers[0].Factor, 0.1f);
  EXPECT_EQ(d.Registers[0].FactorDouble, 0.1);  // the double nearest 0.1, not the float widened
  EXPECT_EQ(d.Registers[1].FactorDouble, std::nullopt);
  // The six listed members take the values of a register that gives only its address; the members
  // after them keep their defaults, so equality also shows that Table, Format and ByteOrder stayed
  // empty.
  EXPECT_EQ(d.Registers[1], (register_{"", "", 3, 0, 0.0f, ""}));  // the keys absent: as before
}

TEST(OptInKeys, WrongTypesFailTheDecodingAndLeaveTheFieldAsItWas) {
  struct row {
    const char* Name;
    std::string Device;  // a device object's members
  };
  const row rows[] = {
      {"unit_id_string", R"("modbus":{"unit_id":"7"})"}, {"unit_id_fraction", R"("modbus":{"unit_id":7.5})"},
      {"group_reads_number", R"("group_reads":1)"},      {"group_reads_string", R"("group_reads":"true")"},
      {"byte_order_number", R"("byte_order":1234)"},     {"format_bool", R"("registers":[{"format":true}])"},
      {"table_object", R"("registers":[{"table":{}}])"},
  };
  for (const row& r : rows) {
    bool failed = false;
    // Each row is spliced in after the device's name, and the closing brackets are added here, so
    // a row must hold complete members and no trailing comma.
    const config c = decoded(R"({"sample_rate":5,"devices":[{"name":"m",)" + r.Device + "}]}", failed);
    EXPECT_TRUE(failed) << r.Name;
    EXPECT_EQ(c.SampleRate, 5) << r.Name;  // the rest is still decoded
    ASSERT_EQ(c.Devices.size(), 1u) << r.Name;
    device expected;
    expected.Name = "m";
    // The rows with a registers array still produce one element: the mistyped key is skipped but
    // its register remains, with default values.
    if (!c.Devices[0].Registers.empty()) expected.Registers.resize(1);
    EXPECT_EQ(c.Devices[0], expected) << r.Name;
  }
  bool failed = false;
  // The devices key is given twice on purpose. The second array shrinks the list from two to one
  // but decodes into the existing first element, so its nulls meet true and 3 rather than
  // defaults.
  const config nulls = decoded(R"({"devices":[{"group_reads":true,"modbus":{"unit_id":3}},
      {"group_reads":null,"modbus":{"unit_id":null}}],
      "devices":[{"group_reads":null,"modbus":{"unit_id":null}}]})",
                               failed);
  EXPECT_FALSE(failed);
  ASSERT_EQ(nulls.Devices.size(), 1u);
  EXPECT_TRUE(nulls.Devices[0].GroupReads);  // null leaves a value as it was
  EXPECT_EQ(nulls.Devices[0].Modbus.UnitId, 3);
}

TEST(OptInKeys, FactorAsADoubleFromItsText) {
  struct row {
    const char* Text;
    std::optional<double> Double;
    float Float;
  };
  // Float and double are each rounded from the text. 16777217 is 2^24 + 1, which a double holds
  // exactly but a float rounds to 16777216. Underflow is no failure: -1e-400 becomes negative zero
  // in both.
  const row rows[] = {
      {"230.1", 230.1, 230.1f},
      {"1e-50", 1e-50, 0.0f},  // below float, within double
      {"-1e-400", -0.0, -0.0f},
      {"16777217", 16777217.0, 16777216.0f},
  };
  for (const row& r : rows) {
    bool failed = false;
    const config c = decoded(std::string(R"({"devices":[{"registers":[{"factor":)") + r.Text + "}]}]}", failed);
    EXPECT_FALSE(failed) << r.Text;
    const register_& reg = c.Devices.at(0).Registers.at(0);
    EXPECT_EQ(reg.FactorDouble, r.Double) << r.Text;
    // Negative zero compares equal to zero, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(*reg.FactorDouble), std::signbit(*r.Double)) << r.Text;
    EXPECT_EQ(reg.Factor, r.Float) << r.Text;
  }
  bool failed = false;
  // 1e39 would fit a double, but the largest float is about 3.4e38, and failing there leaves the
  // double unset too.
  const config beyond = decoded(R"({"devices":[{"registers":[{"factor":1e39}]}]})", failed);
  EXPECT_TRUE(failed);  // beyond a float: a mismatch for both
  EXPECT_EQ(beyond.Devices.at(0).Registers.at(0).FactorDouble, std::nullopt);
}

// The device is valid as built, so a test that changes one setting gets a finding for that setting
// alone.
device meter(std::vector<register_> registers) {
  device d;
  d.Name = "meter";
  d.Modbus.Protocol = "tcp";
  d.Registers = std::move(registers);
  return d;
}

register_ reg(std::string name, std::string table, std::string format, std::string order) {
  // Positional initialisation covers the leading members only; Table, Format and ByteOrder are set
  // by name, and FactorDouble stays absent.
  register_ r{std::move(name), "", 0, 1, 1.0f, ""};
  r.Table = std::move(table);
  r.Format = std::move(format);
  r.ByteOrder = std::move(order);
  return r;
}

TEST(SettingFindings, NameEachValueOutOfRangeOnceAndLeaveTheRestIn) {
  config c;
  // Its register has an unknown table as well, yet only the unit id is expected below: once a
  // device is left out, its registers are not reported.
  device bad_unit = meter({reg("ignored", "bogus", "", "")});
  bad_unit.Name = "gateway";
  bad_unit.Modbus.UnitId = 256;
  device negative_unit = meter({});
  negative_unit.Name = "neg";
  negative_unit.Modbus.UnitId = -1;
  device bad_order = meter({});
  bad_order.Name = "swapped";
  bad_order.ByteOrder = "BA";  // a device's default names all four bytes
  device edge_units = meter({});
  edge_units.Modbus.UnitId = 255;
  device zero_unit = meter({});
  zero_unit.Modbus.UnitId = 0;
  // The order matters, because findings are located by index. The last device is number 5, and its
  // registers run from "ok" at 0 to "case" at 10; 255 and 0 are the inclusive limits of a unit id
  // and give no finding.
  c.Devices = {
      bad_unit,
      negative_unit,
      bad_order,
      edge_units,
      zero_unit,
      meter({reg("ok", "", "", ""), reg("t", "holdings", "", ""), reg("f", "input", "float", ""),
             reg("bits", "coil", "int16", ""), reg("o16", "", "uint16", "ABCD"), reg("o32", "", "int32", "BA"),
             reg("o_none", "", "", "XYZW"), reg("fine", "discrete_input", "", ""),
             reg("fine64", "input", "float64", "DCBA"), reg("fine16", "input", "int16", "BA"),
             reg("case", "", "Float32", "")}),
  };
  std::vector<std::string> texts;
  std::vector<std::string> where;
  for (const setting_finding& f : setting_findings(c.Devices)) {
    // Device findings become "0", register findings "5/1", which shows whether Register was set at
    // all.
    texts.push_back(f.Text);
    where.push_back(std::to_string(f.Device) + (f.Register ? "/" + std::to_string(*f.Register) : ""));
  }
  // Findings come in device order, then register order. The byte orders allowed depend on the
  // format: two letters for 16 bits, four for wider ones, and either when there is no format.
  // Values are matched by exact case, so "Float32" is refused although key names may be in any
  // case.
  EXPECT_EQ(
      texts,
      (std::vector<std::string>{
          R"(Device "gateway" left out: unit_id 256 is not within 0 to 255)",
          R"(Device "neg" left out: unit_id -1 is not within 0 to 255)",
          R"(Device "swapped" left out: byte_order "BA" is not one of ABCD, CDAB, BADC, DCBA)",
          R"(Register "t" of device "meter" left out: table "holdings" is not one of holding, input, coil, discrete_input)",
          R"(Register "f" of device "meter" left out: format "float" is not one of int16, uint16, int32, uint32, int64, uint64, float32, float64)",
          R"(Register "bits" of device "meter" left out: format "int16" needs registers, and a coil is one bit)",
          R"(Register "o16" of device "meter" left out: byte_order "ABCD" of a 16-bit format is not AB or BA)",
          R"(Register "o32" of device "meter" left out: byte_order "BA" is not one of ABCD, CDAB, BADC, DCBA)",
          R"(Register "o_none" of device "meter" left out: byte_order "XYZW" is not one of ABCD, CDAB, BADC, DCBA, AB, BA)",
          R"(Register "case" of device "meter" left out: format "Float32" is not one of int16, uint16, int32, uint32, int64, uint64, float32, float64)",
      }));
  EXPECT_EQ(where, (std::vector<std::string>{"0", "1", "2", "5/1", "5/2", "5/3", "5/4", "5/5", "5/6", "5/10"}));
  EXPECT_EQ(unit_id_of(edge_units.Modbus), 255);
  EXPECT_EQ(unit_id_of(zero_unit.Modbus), 0);
  // An unset unit id falls back to 85, while an explicit 0 is kept, so zero must not be treated as
  // absent.
  EXPECT_EQ(unit_id_of(mod_bus{}), 85);
}

TEST(SettingFindings, TheSettingsOfARegisterInRange) {
  struct row {
    const char* Name;
    std::string DeviceOrder;
    register_ Register;
    register_table Table;
    std::optional<value_format> Format;
    byte_order Order;
  };
  // The first flag swaps the 16-bit words, the second the bytes within each word. CDAB sets only
  // the first, BADC only the second, and DCBA both.
  const byte_order abcd{false, false}, cdab{true, false}, badc{false, true}, dcba{true, true};
  // A register's own order wins over the device's. A 16-bit value has no words to swap, so only
  // the byte half of a device default applies: DCBA acts as BADC, and CDAB as ABCD.
  const row rows[] = {
      {"old_keys_only", "", reg("a", "", "", ""), register_table::holding, std::nullopt, abcd},
      {"holding_by_name", "", reg("a", "holding", "int32", ""), register_table::holding, value_format::int32, abcd},
      {"input", "", reg("a", "input", "uint32", "CDAB"), register_table::input, value_format::uint32, cdab},
      {"coil", "", reg("a", "coil", "", ""), register_table::coil, std::nullopt, abcd},
      {"discrete_input", "", reg("a", "discrete_input", "", ""), register_table::discrete_input, std::nullopt, abcd},
      {"device_default", "BADC", reg("a", "", "float32", ""), register_table::holding, value_format::float32, badc},
      {"register_wins", "BADC", reg("a", "", "float64", "CDAB"), register_table::holding, value_format::float64, cdab},
      {"device_default_16_bits", "DCBA", reg("a", "", "int16", ""), register_table::holding, value_format::int16, badc},
      {"device_words_16_bits", "CDAB", reg("a", "", "uint16", ""), register_table::holding, value_format::uint16, abcd},
      {"ba", "DCBA", reg("a", "", "uint16", "AB"), register_table::holding, value_format::uint16, abcd},
      {"dcba", "", reg("a", "", "int64", "DCBA"), register_table::holding, value_format::int64, dcba},
  };
  for (const row& r : rows) {
    device d = meter({r.Register});
    d.ByteOrder = r.DeviceOrder;
    const auto s = settings_of(d, r.Register);
    ASSERT_TRUE(s.has_value()) << r.Name;
    EXPECT_EQ(s->Table, r.Table) << r.Name;
    EXPECT_EQ(s->Format, r.Format) << r.Name;
    // Without a format the order is not compared, so those rows make no promise about it.
    if (r.Format) {
      EXPECT_EQ(s->Order, r.Order) << r.Name;
    }
  }
  register_ with_factor = reg("a", "", "float32", "");
  // The register is passed separately and need not be among the device's own Registers, which are
  // empty here.
  EXPECT_EQ(settings_of(meter({}), with_factor)->Factor, 1.0);  // absent: 1 with a format
  with_factor.FactorDouble = 0.1;
  EXPECT_EQ(settings_of(meter({}), with_factor)->Factor, 0.1);
  EXPECT_FALSE(settings_of(meter({}), reg("a", "", "float", "")).has_value());
  device bad = meter({});
  bad.Modbus.UnitId = 300;
  // The register is fine by itself; the device's unit id of 300 is enough to leave it without
  // settings.
  EXPECT_FALSE(settings_of(bad, reg("a", "", "", "")).has_value());
}

// A register holds 16 bits, so the count is the format's width divided by 16: float64 needs 64 /
// 16 = 4.
TEST(SettingFindings, FormatsSpanTheirRegisters) {
  EXPECT_EQ(register_count(value_format::int16), 1);
  EXPECT_EQ(register_count(value_format::uint16), 1);
  EXPECT_EQ(register_count(value_format::int32), 2);
  EXPECT_EQ(register_count(value_format::uint32), 2);
  EXPECT_EQ(register_count(value_format::float32), 2);
  EXPECT_EQ(register_count(value_format::int64), 4);
  EXPECT_EQ(register_count(value_format::uint64), 4);
  EXPECT_EQ(register_count(value_format::float64), 4);
}

}  // namespace
}  // namespace fieldpoll
