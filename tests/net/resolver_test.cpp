#include "net/resolver.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "net/descriptor_limit.h"

namespace fieldpoll::net {
namespace {

using namespace std::chrono_literals;

// A lookup that must ask a name server when every descriptor of the devices' share is
// taken: its socket would take one of the reserve, and is refused as a device's would be.
TEST(Resolver, NameServerSocketsStayOutOfTheReserve) {
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
  rlimit low = before;
  low.rlim_cur = 128;  // the share is descriptors 0 to 95
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> filler;
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0; fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    if (!fits_device_share(fd)) {
      ::close(fd);
      break;
    }
    filler.push_back(fd);
  }
  auto got = resolve_tcp("no-such-meter.invalid", 502, clock::now() + 5s);
  // An address needs no socket, full share or not.
  auto literal = resolve_tcp("127.0.0.1", 502, clock::now() + 5s);
  for (const int fd : filler) ::close(fd);
  setrlimit(RLIMIT_NOFILE, &before);

  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.failure().text(), "lookup no-such-meter.invalid: socket: too many open files");
  ASSERT_TRUE(literal.ok()) << literal.failure().text();
  ASSERT_EQ(literal.value().size(), 1u);
  EXPECT_EQ(address_text(literal.value()[0].get()), "127.0.0.1:502");
}

}  // namespace
}  // namespace fieldpoll::net
