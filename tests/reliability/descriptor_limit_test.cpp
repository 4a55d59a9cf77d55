// The collector at a low descriptor limit: the devices beyond what fits are left out, and
// the store's connection never starves.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "peers/scripted_http_server.h"
#include "peers/scripted_modbus_server.h"
#include "reliability/collector_harness.h"
#include "support/skip.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using server = scripted_modbus_server;

collector_process::options with_descriptor_limit(const std::string& soft_hard) {
  collector_process::options o;
  o.Prefix = {"/usr/bin/prlimit", "--nofile=" + soft_hard, "--"};
  return o;
}

// The soft and hard "Max open files" of /proc/PID/limits.
std::string open_files_limits(pid_t pid) {
  std::istringstream in(read_file("/proc/" + std::to_string(pid) + "/limits"));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("Max open files")) continue;
    std::istringstream words(line.substr(14));
    std::string soft, hard;
    words >> soft >> hard;
    return soft + ":" + hard;
  }
  return "";
}

TEST(DescriptorLimit, DevicesBeyondTheLimitAreLeftOutAndEveryPointOfTheOthersIsStored) {
  if (::access("/usr/bin/prlimit", X_OK) != 0) FIELDPOLL_SKIP_UNLESS_REQUIRED("needs /usr/bin/prlimit (util-linux)");
  constexpr int count = 80;
  server device([](const server::request& r) { return normal_reply(r); });  // one connection per device
  scripted_http_server store;
  std::vector<device_spec> devices;
  for (int i = 0; i < count; ++i) devices.push_back({"m" + std::to_string(i), device.port(), {{"r0", 0}}});
  collector_process c(config_text(1, store.port(), devices), with_descriptor_limit("64:64"));

  const std::string left_out =
      "failed to connect: dial tcp 127.0.0.1:" + std::to_string(device.port()) + ": socket: too many open files";
  // Set-up has logged every device it left out once the first point is sent.
  ASSERT_TRUE(store.wait_for_requests(1, 8s)) << c.err();
  const std::size_t connected = count - c.count_messages("failed to connect: ");
  // Three passes of every connected device.
  ASSERT_TRUE(wait_until([&] { return store.requests().size() >= 3 * connected; }, 10s)) << c.err();
  std::cout << "nofile 64: " << connected << " of " << count << " devices connected\n";
  EXPECT_GE(connected, 16u);
  for (const auto& m : c.messages()) EXPECT_EQ(m, left_out);
  // The devices left out are the last ones of the configuration.
  std::size_t polled = 0;
  for (int i = 0; i < count; ++i) {
    const auto points = points_of(store, "m" + std::to_string(i));
    EXPECT_EQ(points.empty(), static_cast<std::size_t>(i) >= connected) << "m" << i;
    if (points.empty()) continue;
    ++polled;
    for (const auto& p : points) EXPECT_EQ(p.FieldsText, "r0=" + std::to_string(register_value(0)));
  }
  EXPECT_EQ(polled, connected);
  EXPECT_EQ(device.connection_count(), connected);
  EXPECT_TRUE(c.child().running());
}

TEST(DescriptorLimit, SoftLimitIsRaisedToTheHardOneAtStartUp) {
  if (::access("/usr/bin/prlimit", X_OK) != 0) FIELDPOLL_SKIP_UNLESS_REQUIRED("needs /usr/bin/prlimit (util-linux)");
  server device([](const server::request& r) { return normal_reply(r); });
  scripted_http_server store;
  collector_process c(config_text(1, store.port(), {{"m", device.port(), {{"r0", 0}}}}), with_descriptor_limit("100:4096"));
  ASSERT_TRUE(store.wait_for_requests(1, 5s)) << c.err();
  EXPECT_EQ(open_files_limits(c.pid()), "4096:4096");
}

}  // namespace
}  // namespace fieldpoll::test
