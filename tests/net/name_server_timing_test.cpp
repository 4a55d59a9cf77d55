/*
 * Feeds resolv.conf text and a separate options string to the parser and compares the timeout and
 * number of attempts it finds. Both inputs are plain strings, so the machine's own settings play
 * no part.
 */
#include "net/name_server_timing.h"

#include <gtest/gtest.h>

#include <string>

namespace fieldpoll::net {
namespace {

using namespace std::chrono_literals;

TEST(NameServerTiming, ResolvConfOptionsWithGlibcsRules) {
  struct row {
    const char* Name;
    std::string ResolvConf;
    std::string ResOptions;
    name_server_timing Want;
  };
  // Settings are merged one by one, not line by line: timeout:1 attempts:4 followed by timeout:3
  // gives 3s and 4. Limits apply afterwards, 1 to 30 seconds and 1 to 5 attempts, so attempts:x,
  // which has no digits, ends as 1 and not as the default 2.
  const row rows[] = {
      {"no options: glibc's defaults", "nameserver 192.0.2.53\n", "", {5000ms, 2}},
      {"both set", "nameserver 192.0.2.53\noptions timeout:1 attempts:3\n", "", {1000ms, 3}},
      {"among other options, tab separated", "options\tedns0 rotate\ttimeout:2 trust-ad\n", "", {2000ms, 2}},
      {"the later line wins", "options timeout:1 attempts:4\noptions timeout:3\n", "", {3000ms, 4}},
      {"the variable over the file", "options timeout:1 attempts:4\n", "attempts:1 timeout:7", {7000ms, 1}},
      {"capped", "options timeout:300 attempts:9\n", "", {30000ms, 5}},
      {"at least one", "options timeout:0 attempts:0\n", "", {1000ms, 1}},
      {"digits read up to the first other character", "options timeout:4s attempts:x\n", "", {4000ms, 1}},
      {"not an options line", "optionstimeout:1\n#options timeout:1\n options timeout:1\n", "", {5000ms, 2}},
      {"no final line break", "options attempts:3", "", {5000ms, 3}},
  };
  for (const auto& r : rows) {
    const name_server_timing got = parse_name_server_timing(r.ResolvConf, r.ResOptions);
    EXPECT_EQ(got.Timeout, r.Want.Timeout) << r.Name;
    EXPECT_EQ(got.Attempts, r.Want.Attempts) << r.Name;
  }
}

}  // namespace
}  // namespace fieldpoll::net
