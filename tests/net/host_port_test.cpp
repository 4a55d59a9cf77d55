/*
 * Checks the two steps from an address string to a host and a numeric port. The split looks only
 * at colons and brackets and passes on whatever stands in the port's place; parse_port then
 * decides whether that is a number in range. Errors are compared as whole texts, address included.
 */
#include "net/host_port.h"

#include <gtest/gtest.h>

namespace fieldpoll::net {
namespace {

TEST(HostPort, Split) {
  struct row {
    const char* Address;
    const char* Host;  // nullptr: an error
    // The port when Host is set, otherwise the full error text.
    const char* PortOrError;
  };
  // Without brackets a second colon is an error, since host and port can't be told apart. Brackets
  // are stripped but a zone such as %eth0 stays. An empty host or port passes, and so does "-1",
  // which parse_port refuses.
  const row rows[] = {
      {"192.0.2.20:502", "192.0.2.20", "502"},
      {"meter.local:1502", "meter.local", "1502"},
      {"[::1]:502", "::1", "502"},
      {"[fe80::1%eth0]:502", "fe80::1%eth0", "502"},
      {":502", "", "502"},
      {"host:", "host", ""},
      {"host:-1", "host", "-1"},
      {"::1:502", nullptr, "address ::1:502: too many colons in address"},
      {"2001:db8::1:502", nullptr, "address 2001:db8::1:502: too many colons in address"},
      {"host", nullptr, "address host: missing port in address"},
      {"", nullptr, "address : missing port in address"},
      {"[::1]", nullptr, "address [::1]: missing port in address"},
      {"[::1]x:502", nullptr, "address [::1]x:502: missing port in address"},
      {"[::1]:x:502", nullptr, "address [::1]:x:502: too many colons in address"},
      {"[::1:502", nullptr, "address [::1:502: missing ']' in address"},
      {"a[b:502", nullptr, "address a[b:502: unexpected '[' in address"},
      {"a]b:502", nullptr, "address a]b:502: unexpected ']' in address"},
  };
  for (const auto& r : rows) {
    auto got = split_host_port(r.Address);
    if (r.Host != nullptr) {
      ASSERT_TRUE(got.ok()) << r.Address << ": " << got.failure().text();
      EXPECT_EQ(got.value(), (host_port{r.Host, r.PortOrError})) << r.Address;
    } else {
      ASSERT_FALSE(got.ok()) << r.Address;
      EXPECT_EQ(got.failure().text(), r.PortOrError);
    }
  }
}

TEST(HostPort, Port) {
  struct row {
    const char* Text;
    int Port;  // -1: an error
    const char* Error;
  };
  // A whole number outside 0 to 65535 is "invalid", even one too big for 64 bits; text that isn't
  // a number is "unknown", a lone minus included. Empty text means port 0, and leading zeros don't
  // switch to octal.
  const row rows[] = {
      {"502", 502, ""},
      {"0", 0, ""},
      {"", 0, ""},
      {"65535", 65535, ""},
      {"0000502", 502, ""},
      {"65536", -1, "address 65536: invalid port"},
      {"70000", -1, "address 70000: invalid port"},
      {"-1", -1, "address -1: invalid port"},
      {"-9223372036854775808", -1, "address -9223372036854775808: invalid port"},
      {"99999999999999999999999", -1, "address 99999999999999999999999: invalid port"},
      {"modbus", -1, "address modbus: unknown port"},
      {"5o2", -1, "address 5o2: unknown port"},
      {"-", -1, "address -: unknown port"},
  };
  for (const auto& r : rows) {
    auto got = parse_port(r.Text);
    if (r.Port >= 0) {
      ASSERT_TRUE(got.ok()) << r.Text;
      EXPECT_EQ(got.value(), r.Port);
    } else {
      ASSERT_FALSE(got.ok()) << r.Text;
      EXPECT_EQ(got.failure().text(), r.Error);
    }
  }
}

}  // namespace
}  // namespace fieldpoll::net
