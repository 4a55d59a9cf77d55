// The probe prints the very line the collector sends: both run against one fieldpoll-sim
// with constant registers, the collector with a scripted HTTP server as its store.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "peers/scripted_http_server.h"
#include "support/child_process.h"
#include "tools/probe_peers.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;

const char* const sim_map = R"({"registers": [
  {"address": 100, "pattern": "constant", "value": 65534},
  {"address": 101, "pattern": "constant", "value": 32768},
  {"address": 102, "pattern": "constant", "value": 0},
  {"address": 110, "words": 2, "pattern": "constant", "value": -2},
  {"address": 112, "words": 2, "pattern": "constant", "value": 100000},
  {"address": 114, "words": 2, "pattern": "constant", "value": 2147483647}
]})";

// Escaped names, a duplicate name, a negative zero, an unsupported quantity and a failed
// read on the first device; a plain second device.
const char* const devices = R"("devices": [
  {"name": "Heat Pump,2", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": PORT}, "registers": [
    {"name": "power", "address": 100, "quantity": 1, "factor": 0.1},
    {"name": "energy total", "address": 112, "quantity": 2, "factor": 0.01},
    {"name": "a=b", "address": 110, "quantity": 2, "factor": 0.1},
    {"name": "zero", "address": 102, "quantity": 1, "factor": -1},
    {"name": "three", "address": 110, "quantity": 3, "factor": 1},
    {"name": "gone", "address": 500, "quantity": 1, "factor": 1},
    {"name": "power", "address": 101, "quantity": 1, "factor": 1},
    {"name": "top", "address": 114, "quantity": 2, "factor": 1}]},
  {"name": "meter", "modbus": {"protocol": "tcp", "host": "127.0.0.1", "port": PORT}, "registers": [
    {"name": "v", "address": 65637, "quantity": 1, "factor": 0.5}]}
]})";

TEST(ProbeMatchesCollector, SameLinesAsTheCollectorSendsExceptTheTime) {
  for (const char* name : {"HTTP_PROXY", "http_proxy"}) ::unsetenv(name);
  const sim_device sim(sim_map);
  ASSERT_NE(sim.port(), 0) << sim.log();
  scripted_http_server store;
  const std::string config =
      with_port(R"({"sample_rate": 60, "influxdb_host": "127.0.0.1", "influxdb_port": )" +
                    std::to_string(store.port()) + R"(, "influxdb_token": "t", )" + devices,
                sim.port());
  const temp_file file(config);

  std::vector<std::string> sent;
  {
    child_process collector({FIELDPOLL_BIN, "-c", file.path()});
    ASSERT_TRUE(store.wait_for_requests(2, 10s)) << collector.stderr_text();
    for (const recorded_request& request : store.requests()) sent.push_back(request.Body);
  }
  ASSERT_EQ(sent.size(), 2u);

  const run_result probe = run_probe({"-c", file.path()});
  EXPECT_TRUE(probe.status.exited && probe.status.code == 1) << probe.err;  // the failed read
  const std::vector<std::string> printed = lines_of(probe.out);
  ASSERT_EQ(printed.size(), 2u) << probe.out;
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(sent[i].ends_with("\n")) << sent[i];
    const timed_line from_collector = split_time(sent[i].substr(0, sent[i].size() - 1));
    const timed_line from_probe = split_time(printed[i]);
    EXPECT_EQ(from_probe.Head, from_collector.Head);
    EXPECT_GT(from_probe.TimeNs, from_collector.TimeNs);
  }
  // Not a comparison of two empty lines: the decoded values are there.
  EXPECT_EQ(split_time(printed[0]).Head,
            R"(Heat\ Pump\,2 power=32768,energy\ total=1000,a\=b=-0.20000000298023224,zero=-0,top=2147483648)");
  EXPECT_EQ(split_time(printed[1]).Head, "meter v=16384");
}

}  // namespace
}  // namespace fieldpoll::test
