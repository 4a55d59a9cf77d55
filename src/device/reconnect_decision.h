// Whether a failed read leaves a device's connection as it is or calls for a reopen.
#pragma once

#include <string_view>

namespace fieldpoll {

enum class read_failure_action { keep_connection, restart };

// What a connection's earlier reads tell about the next failure. A new connection, and
// every good read, start it afresh.
struct connection_read_state {
  bool LastReadEndedStream = false;  // the last read failed with "EOF" or "unexpected EOF"
};

// A reset or broken pipe means the connection is gone. One end of the stream is not
// enough (a device may close and be noticed by the next write), but a second one with no
// good read between means a device that half-closed its end and keeps reading.
read_failure_action decide_after_failed_read(std::string_view error_text, connection_read_state& state);

}  // namespace fieldpoll
