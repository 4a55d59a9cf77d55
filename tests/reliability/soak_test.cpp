// Soak: the collector polls two fieldpoll-sim devices without a pause and writes to
// victoria-metrics for FIELDPOLL_SOAK_TURNS device turns (default 5000). Descriptors and
// memory must stay flat after warm-up, nothing may be logged, and the store's own count
// of rows taken in must equal the fields sent, with no point lost or sent twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "reliability/collector_harness.h"
#include "support/temp_dir.h"
#include "support/victoria_metrics.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;

constexpr std::size_t fields_per_turn = 4;

// A 32-bit counter raised by every read (the turn number) and three constants.
const char* const register_map = R"({"registers": [
  {"name": "turn", "address": 0, "words": 2, "pattern": "counter", "start": 0, "step": 1},
  {"name": "voltage", "address": 2, "pattern": "constant", "value": 2301},
  {"name": "current", "address": 3, "pattern": "constant", "value": 1234},
  {"name": "power", "address": 4, "words": 2, "pattern": "constant", "value": -70000}
]})";

std::vector<register_spec> soak_registers() {
  return {{"turn", 0, 2, "1"}, {"voltage", 2, 1, "0.1"}, {"current", 3, 1, "0.01"}, {"power", 4, 2, "1"}};
}

std::size_t turns_wanted() {
  const char* text = std::getenv("FIELDPOLL_SOAK_TURNS");
  return text != nullptr ? std::stoul(text) : 5000;
}

// vm_rows_inserted_total{type="influx"} from the store's /metrics.
std::optional<std::size_t> rows_inserted(const victoria_metrics& vm) {
  const auto metrics = vm.request("/metrics");
  if (!metrics) return std::nullopt;
  const std::string key = "vm_rows_inserted_total{type=\"influx\"} ";
  const std::size_t at = metrics->find(key);
  if (at == std::string::npos) return 0;
  return std::stoul(metrics->substr(at + key.size()));
}

struct sample {
  std::size_t Rows;
  std::size_t Descriptors;
  std::size_t RssKib;
};

TEST(Soak, DeviceTurnsAgainstSimulatorAndVictoriaMetrics) {
  const std::size_t turns = turns_wanted();
  victoria_metrics vm;
  ASSERT_TRUE(vm.ready()) << vm.log();
  const temp_dir dir("soak");
  const std::string map_path = dir.write("map.json", register_map);

  std::vector<std::unique_ptr<child_process>> sims;
  std::vector<device_spec> devices;
  for (const char* name : {"meter_a", "meter_b"}) {
    const int port = free_tcp_port();
    sims.push_back(std::make_unique<child_process>(std::vector<std::string>{
        FIELDPOLL_SIM_BIN, "-map", map_path, "-listen", "127.0.0.1:" + std::to_string(port)}));
    ASSERT_TRUE(wait_until([&] { return sims.back()->stderr_text().find("listening") != std::string::npos; }, 10s))
        << sims.back()->stderr_text();
    devices.push_back({name, port, soak_registers()});
  }

  const auto started = std::chrono::steady_clock::now();
  collector_process c(config_text(0, vm.port(), devices));
  const std::size_t target_rows = turns * fields_per_turn;
  std::vector<sample> samples;
  const auto limit = started + std::chrono::seconds(60 + turns / 100);
  for (;;) {
    const auto rows = rows_inserted(vm);
    ASSERT_TRUE(rows.has_value()) << vm.log();
    ASSERT_TRUE(c.child().running()) << c.err();
    samples.push_back({*rows, open_descriptors(c.pid()), resident_kib(c.pid())});
    if (*rows >= target_rows) break;
    ASSERT_LT(std::chrono::steady_clock::now(), limit) << "only " << *rows << " rows";
    std::this_thread::sleep_for(200ms);
  }
  c.child().stop(9);
  const auto took = std::chrono::steady_clock::now() - started;
  for (auto& s : sims) s->stop(15);

  // Rows become searchable a little after they are taken in: read both counts until
  // they hold still.
  std::size_t rows = 0, points = 0;
  for (int settle = 0; settle < 30; ++settle) {
    const std::size_t rows_before = rows, points_before = points;
    ASSERT_TRUE(vm.request("/internal/force_flush").has_value());
    rows = rows_inserted(vm).value_or(0);
    points = 0;
    for (const auto& series : vm.export_all()) {
      if (!series.Name.ends_with("_turn")) continue;
      // Every turn read from the counter reached the store once: 0, 1, 2, ... with no gap.
      std::vector<double> values = series.Values;
      std::sort(values.begin(), values.end());
      for (std::size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(values[i], static_cast<double>(i)) << series.Name << " at " << i;
      }
      points += values.size();
    }
    if (settle > 0 && rows == rows_before && points == points_before) break;
    std::this_thread::sleep_for(1s);
  }
  EXPECT_GE(points, turns);
  EXPECT_EQ(rows, points * fields_per_turn);
  EXPECT_EQ(c.err(), "");

  // Warm-up: the first tenth of the run.
  const auto warm = std::find_if(samples.begin(), samples.end(),
                                 [&](const sample& s) { return s.Rows >= target_rows / 10 && s.Rows > 0; });
  ASSERT_NE(warm, samples.end());
  std::size_t most_rss = 0;
  for (auto s = warm; s != samples.end(); ++s) {
    EXPECT_EQ(s->Descriptors, warm->Descriptors) << "at " << s->Rows << " rows";
    most_rss = std::max(most_rss, s->RssKib);
  }
  if (collector_memory_is_plain) {
    EXPECT_LE(most_rss, warm->RssKib + 256);
  }
  std::cout << "soak: " << points << " device turns, " << points * fields_per_turn << " fields sent, " << rows
            << " rows counted by the store, "
            << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms; descriptors "
            << samples.front().Descriptors << " at start, " << warm->Descriptors << " after warm-up, "
            << samples.back().Descriptors << " at the end; RSS " << samples.front().RssKib << " KiB at start, "
            << warm->RssKib << " after warm-up, " << samples.back().RssKib << " at the end (most " << most_rss
            << "), " << samples.size() << " samples\n";
}

}  // namespace
}  // namespace fieldpoll::test
