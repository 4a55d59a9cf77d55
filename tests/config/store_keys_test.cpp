/*
 * Covers the organisation, bucket and tag keys from JSON text to the tags each device ends up
 * with. decode_config fills the config and, when given config_notes, records the path and wanted
 * kind of each mismatch. Decoding keeps common and device tags apart; merge_common_tags is a
 * separate later step that combines them.
 */
#include <gtest/gtest.h>

#include <string>

#include "config/decode_config.h"
#include "config/tag_merge.h"

namespace fieldpoll {
namespace {

TEST(StoreKeys, AbsentOrganisationAndBucketAreTheOldOnes) {
  // A missing key, a null value and a null document all decode without error and leave the
  // defaults in place.
  for (const char* text : {"{}", R"({"influxdb_org": null, "influxdb_bucket": null})", "null"}) {
    config c;
    ASSERT_TRUE(decode_config(text, c).ok()) << text;
    EXPECT_EQ(c.InfluxdbOrg, "vantor") << text;
    EXPECT_EQ(c.InfluxdbBucket, "home") << text;
    EXPECT_TRUE(c.Tags.empty()) << text;
  }
}

TEST(StoreKeys, DecodeByTheRulesOfTheOtherKeys) {
  struct store_case {
    const char* what;
    std::string text;
    std::string org, bucket;
    tag_set tags, device_tags;
    // Rows that omit this expect success; failing rows still state the values that survive.
    bool fails = false;
  };
  // The expected "k\xc3\xbc" is split from "che" because c is a hexadecimal digit and would
  // otherwise be read as part of the escape.
  const store_case cases[] = {
      {"written",
       R"({"influxdb_org": "acme", "influxdb_bucket": "plant/1", "tags": {"site": "north"}})",
       "acme",
       "plant/1",
       {{"site", "north"}},
       {}},
      {"key names in any letter case, tag keys exactly",
       R"({"INFLUXDB_ORG": "a", "Influxdb_Bucket": "b",
         "TAGS": {"Site": "x", "site": "y"}})",
       "a",
       "b",
       {{"Site", "x"}, {"site", "y"}},
       {}},
      {"a tag given twice keeps the later value, two tag objects merge",
       R"({"tags": {"a": "1", "a": "2"}, "tags": {"b": "3"}})",
       "vantor",
       "home",
       {{"a", "2"}, {"b", "3"}},
       {}},
      {"a tag value of another type is left out, the rest stays",
       R"({"tags": {"n": 5, "t": true, "o": {"x": "1"}, "l": ["1"], "ok": "v", "z": null}})",
       "vantor",
       "home",
       {{"ok", "v"}},
       {},
       true},
      {"tags of another type", R"({"tags": ["a"], "influxdb_org": "o"})", "o", "home", {}, {}, true},
      {"an organisation of another type",
       R"({"influxdb_org": 1, "influxdb_bucket": "b"})",
       "vantor",
       "b",
       {},
       {},
       true},
      {"a device's own tags, escapes decoded",
       R"({"devices": [{"tags": {"room": "k\u00fcche", "a\"b": ""}}]})",
       "vantor",
       "home",
       {},
       {{"room",
         "k\xc3\xbc"
         "che"},
        {"a\"b", ""}}},
  };
  for (const auto& c : cases) {
    config got;
    EXPECT_EQ(!decode_config(c.text, got).ok(), c.fails) << c.what;
    EXPECT_EQ(got.InfluxdbOrg, c.org) << c.what;
    EXPECT_EQ(got.InfluxdbBucket, c.bucket) << c.what;
    EXPECT_EQ(got.Tags, c.tags) << c.what;
    // Rows without devices compare an empty set here, so common tags must not show up as device
    // tags.
    EXPECT_EQ(got.Devices.empty() ? tag_set{} : got.Devices[0].Tags, c.device_tags) << c.what;
  }
}

TEST(StoreKeys, AWrongTagIsNotedWithItsKey) {
  config c;
  config_notes notes;
  ASSERT_FALSE(decode_config(R"({"devices": [{"tags": {"Room": 2}}], "Tags": [1]})", c, &notes).ok());
  ASSERT_EQ(notes.Mismatches.size(), 2u);
  // Paths keep the key's spelling from the text, and the notes follow document order. Wanted is
  // the kind the key requires, not the one found.
  EXPECT_EQ(notes.Mismatches[0].Path, "devices[0].tags.Room");
  EXPECT_EQ(notes.Mismatches[0].Wanted, json::kind::string);
  EXPECT_EQ(notes.Mismatches[1].Path, "Tags");
  EXPECT_EQ(notes.Mismatches[1].Wanted, json::kind::object);
}

TEST(StoreKeys, DevicesTakeTheCommonTagsBeneathTheirOwn) {
  config c;
  ASSERT_TRUE(decode_config(R"({"tags": {"site": "north", "kind": "meter"},
    "devices": [{"name": "a"}, {"name": "b", "tags": {"kind": "heat pump", "room": "2"}}]})",
                            c)
                  .ok());
  // On a shared key the device's own value wins: "b" keeps "heat pump" and gains only site. The
  // common set itself stays unchanged.
  merge_common_tags(c);
  EXPECT_EQ(c.Devices[0].Tags, (tag_set{{"kind", "meter"}, {"site", "north"}}));
  EXPECT_EQ(c.Devices[1].Tags, (tag_set{{"kind", "heat pump"}, {"room", "2"}, {"site", "north"}}));
  EXPECT_EQ(c.Tags, (tag_set{{"kind", "meter"}, {"site", "north"}}));
}

}  // namespace
}  // namespace fieldpoll
