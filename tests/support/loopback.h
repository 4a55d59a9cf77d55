// TCP sockets on 127.0.0.1 for tests and their peers.
#pragma once

#include <netinet/in.h>

namespace fieldpoll::test {

// 127.0.0.1:`port`; port 0 lets bind(2) choose.
sockaddr_in loopback_address(int port);

struct loopback_listener {
  int Fd = -1;  // -1 when no socket could listen
  int Port = 0;
};
// A listening socket on 127.0.0.1:`port` (0: a port the system picks) with `backlog`.
loopback_listener listen_on_loopback(int backlog, int port = 0);

// A socket connected to 127.0.0.1:`port`; -1 when the connect fails.
int connect_to_loopback(int port);

}  // namespace fieldpoll::test
