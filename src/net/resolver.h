// Name resolution by the system's resolver configuration, bounded by a deadline.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "base/error.h"

namespace fieldpoll::net {

using clock = std::chrono::steady_clock;

struct socket_address {
  sockaddr_storage Storage{};
  socklen_t Size = 0;
  const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&Storage); }
};

// The TCP addresses of `host` (an IP literal or a name; empty means this machine) and
// `port`, in the resolver's order (RFC 6724's, as glibc sorts them). Literals are
// converted at once; a name is looked up in the hosts file, then asked of the name
// servers of resolv.conf, on the calling thread with sockets of its own, given up when
// `deadline` passes: a lookup never waits for another. Errors read
// "lookup <host>: <reason>" ("no such host", "i/o timeout", ...).
result<std::vector<socket_address>> resolve_tcp(const std::string& host, std::uint16_t port,
                                                clock::time_point deadline);

// "192.0.2.20:502", "[2001:db8::1]:502": an address as the error texts and the
// client's lines show it.
std::string address_text(const sockaddr* address);

}  // namespace fieldpoll::net
