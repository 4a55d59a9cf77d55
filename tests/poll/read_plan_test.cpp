/*
 * Checks how a device's register list becomes the requests sent for it, without any connection.
 * Each plan is turned into short texts, so a whole plan is compared at once, order included. The
 * tests go from one request per register, through grouping and its size limits, to entries that
 * get no request at all.
 */
#include "poll/read_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fieldpoll::poll {
namespace {

register_ reg(std::int64_t address, std::int64_t quantity, std::string table = "", std::string format = "") {
  register_ r{"r" + std::to_string(address), "", address, quantity, 1.0f, ""};
  r.Table = std::move(table);
  r.Format = std::move(format);
  return r;
}

// Each request as "function:address+quantity[members]".
std::vector<std::string> requests_of(const device& d) {
  std::vector<std::string> out;
  // Members are positions in the register list, not addresses; they tell which registers take
  // their value from the request.
  for (const planned_request& q : plan_reads(d).Requests) {
    std::string text =
        std::to_string(q.Function) + ":" + std::to_string(q.Address) + "+" + std::to_string(q.Quantity) + "[";
    for (std::size_t i = 0; i < q.Members.size(); ++i) text += (i ? "," : "") + std::to_string(q.Members[i]);
    out.push_back(text + "]");
  }
  return out;
}

using texts = std::vector<std::string>;

TEST(ReadPlan, WithoutGroupingEachRegisterIsOneRequestInItsOrder) {
  device d;
  d.Registers = {reg(10, 2),
                 reg(-1, 1),
                 reg(65546, 65537),
                 reg(0, 0),
                 reg(5, 3, "input"),
                 reg(7, 9, "coil"),
                 reg(3, 1, "discrete_input"),
                 reg(20, 1, "", "float64"),
                 reg(8, 1, "input", "uint32")};
  // Addresses and quantities keep their low 16 bits: -1 becomes 65535, 65546 becomes 10 and 65537
  // becomes 1. A format sets the quantity itself, 4 for float64 and 2 for uint32, and a coil is
  // one bit even when 9 is given.
  EXPECT_EQ(requests_of(d), (texts{"3:10+2[0]", "3:65535+1[1]", "3:10+1[2]", "3:0+0[3]", "4:5+3[4]", "1:7+1[5]",
                                   "2:3+1[6]", "3:20+4[7]", "4:8+2[8]"}));
}

TEST(ReadPlan, GroupsRegistersOfATableWhoseSpansTouchOrOverlap) {
  struct row {
    const char* Name;
    std::vector<register_> Registers;
    texts Requests;
  };
  std::vector<register_> fifty;
  for (int i = 0; i < 50; ++i) fifty.push_back(reg(100 + i, 1));
  // Requests stand in the order of their first member in the list, and members keep list order
  // even when addresses do not: registers at 2 and 0 give 3:0+3[0,1]. In formats_and_quantities
  // the spans 0-1, 2-5 and 6 touch, which makes 7 registers. Quantities 0 and 126 cannot be sent
  // in a valid read, so they stay alone and do not spoil a neighbour's request.
  const row rows[] = {
      {"fifty_in_one",
       fifty,
       {"3:100+50[" +
        [] {
          std::string m;
          for (int i = 0; i < 50; ++i) m += (i ? "," : "") + std::to_string(i);
          return m;
        }() +
        "]"}},
      {"formats_and_quantities", {reg(0, 2), reg(2, 0, "", "float64"), reg(6, 1)}, {"3:0+7[0,1,2]"}},
      {"a_gap_splits", {reg(0, 2), reg(3, 1)}, {"3:0+2[0]", "3:3+1[1]"}},
      {"tables_apart",
       {reg(0, 1), reg(1, 1, "input"), reg(2, 1), reg(2, 1, "input")},
       {"3:0+1[0]", "4:1+2[1,3]", "3:2+1[2]"}},
      {"out_of_order_by_address", {reg(2, 1), reg(0, 2), reg(9, 1)}, {"3:0+3[0,1]", "3:9+1[2]"}},
      {"overlap", {reg(0, 2, "", "int32"), reg(1, 1), reg(0, 1, "", "int16")}, {"3:0+2[0,1,2]"}},
      {"unsendable_alone",
       {reg(0, 1), reg(1, 0), reg(1, 126), reg(2, 1)},
       {"3:0+1[0]", "3:1+0[1]", "3:1+126[2]", "3:2+1[3]"}},
      {"last_register", {reg(65534, 1), reg(65535, 1)}, {"3:65534+2[0,1]"}},
  };
  for (const row& r : rows) {
    device d;
    d.GroupReads = true;
    d.Registers = r.Registers;
    EXPECT_EQ(requests_of(d), r.Requests) << r.Name;
  }
}

// These are the Modbus limits for one read. A longer run of touching registers is cut at the limit
// and goes on in a further request.
TEST(ReadPlan, AGroupHoldsAtMost125RegistersOr2000Bits) {
  device d;
  d.GroupReads = true;
  for (int i = 0; i < 130; ++i) d.Registers.push_back(reg(i, 1));
  for (int i = 0; i < 2001; ++i) d.Registers.push_back(reg(i, 1, "coil"));
  const auto got = requests_of(d);
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[0].substr(0, 8), "3:0+125[");
  EXPECT_EQ(got[1], "3:125+5[125,126,127,128,129]");
  // The coils follow 130 holding registers in the list, so their members start at 130 and the last
  // is 130 + 2000 = 2130.
  EXPECT_EQ(got[2].substr(0, 11), "1:0+2000[13");
  EXPECT_EQ(got[3], "1:2000+1[2130]");
}

// An unknown table or format drops just that register, while odd addresses and quantities are
// still planned. A unit id above 255 does not fit its byte and leaves the device with no requests.
TEST(ReadPlan, RegistersOutOfRangeAreNotPlanned) {
  device d;
  d.Registers = {reg(0, 1), reg(1, 1, "holdings"), reg(2, 1, "", "float")};
  const read_plan plan = plan_reads(d);
  ASSERT_EQ(plan.Registers.size(), 1u);
  EXPECT_EQ(plan.Registers[0].Address, 0);
  d.Modbus.UnitId = 256;
  EXPECT_TRUE(plan_reads(d).Requests.empty());
}

}  // namespace
}  // namespace fieldpoll::poll
