// Splitting a "host:port" address text, with the error texts of a dial.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fieldpoll::net {

struct host_port {
  std::string Host;  // without the brackets of an IPv6 address
  std::string Port;
  bool operator==(const host_port&) const = default;
};

// "host:port" or "[ipv6]:port"; errors read "address <address>: <reason>", the reason
// being "missing port in address", "too many colons in address" (a bare IPv6 host),
// "missing ']' in address", "unexpected '[' in address" or "unexpected ']' in address".
result<host_port> split_host_port(std::string_view address);

// A decimal port 0..65535 (empty means 0, as for "host:"); errors read
// "address <port>: invalid port" for a number out of range and
// "address <port>: unknown port" for anything else.
result<std::uint16_t> parse_port(std::string_view port);

}  // namespace fieldpoll::net
