// Whether a failed read leaves a device's connection as it is or calls for a reopen,
// decided in one place from the error text and the connection's earlier reads.
#pragma once

#include <string_view>

namespace fieldpoll::poll {

// Texts of a read error that mean the connection itself is gone.
inline constexpr std::string_view error_strings[] = {"connection reset by peer", "broken pipe"};

enum class link_action { keep, reopen };

// What a connection's earlier reads tell about the next failure. A new connection, and
// every read that got an answer, start it afresh.
struct connection_read_state {
  bool LastReadEndedStream = false;  // the last read failed with "EOF" or "unexpected EOF"
};

// Reopen when the error's text holds one of error_strings. One end of the stream is not
// enough (a device may close and be noticed by the next write), but a second one with no
// answered read between means a device that half-closed its end and keeps reading.
link_action after_read_failure(std::string_view error_text, connection_read_state& state);

}  // namespace fieldpoll::poll
