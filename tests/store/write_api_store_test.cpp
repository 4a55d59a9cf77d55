/*
 * Writes two points through the write API to a real store process, exports everything the store
 * holds and compares names, values and times. Each field comes back as a series of its own with
 * one value per point.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "store/write_api.h"
#include "support/victoria_metrics.h"

namespace fieldpoll {
namespace {

// Points written to a real store read back with the same names, values and times.
TEST(WriteApiStore, PointsReadBackEqual) {
  // A proxy set in the environment could take the requests for the local store.
  for (const char* name : {"HTTP_PROXY", "http_proxy"}) ::unsetenv(name);
  test::victoria_metrics store;
  ASSERT_TRUE(store.ready()) << store.log();
  db_client client = make_db_client(store.url(), "any-token");
  write_api writer = open_write_api(client, "vantor", "home");

  const std::int64_t now_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
  // Both times lie in the recent past and have digits below the millisecond, so the rounding
  // checked below is exercised.
  const std::int64_t t1 = now_ns - 60'000'000'000 + 123456789;
  const std::int64_t t2 = now_ns - 30'000'000'000 + 987654321;
  const struct {
    std::int64_t time;
    float power;
    float voltage;
  } passes[] = {{t1, 123.5f, 230.1f}, {t2, 124.25f, 229.9f}};  // the store keeps mixed magnitudes lossily
  for (const auto& pass : passes) {
    point p = make_point("Heat Pump");
    add_field(p, "power", pass.power);
    add_field(p, "voltage", pass.voltage);
    set_point_time(p, pass.time);
    const auto failure = writer.send_point(p);
    ASSERT_TRUE(failure.ok()) << failure.failure().text();
    EXPECT_TRUE(writer.flush_writes().ok());
  }

  std::vector<test::exported_series> series;
  // Written points need not be visible at once. Each try stores its export in series, so the last
  // one is there to check.
  test::wait_until([&] { return (series = store.export_all()).size() >= 2; }, std::chrono::seconds(10));
  ASSERT_EQ(series.size(), 2u) << store.log();
  EXPECT_EQ(series[0].Name, "Heat Pump_power");
  EXPECT_EQ(series[1].Name, "Heat Pump_voltage");
  for (std::size_t s = 0; s < series.size(); ++s) {
    ASSERT_EQ(series[s].Values.size(), 2u);
    ASSERT_EQ(series[s].TimestampsMs.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      // Series 0 is power and series 1 is voltage, as the names above have established.
      const float expected = s == 0 ? passes[i].power : passes[i].voltage;
      // Compared as floats, the type the values had when they were written.
      EXPECT_EQ(static_cast<float>(series[s].Values[i]), expected) << series[s].Name << " " << series[s].Values[i];
      // The export has milliseconds, so the last six digits of the nanoseconds are cut off.
      EXPECT_EQ(series[s].TimestampsMs[i], passes[i].time / 1'000'000) << series[s].Name;
    }
  }
}

}  // namespace
}  // namespace fieldpoll
