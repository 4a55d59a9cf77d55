/*
 * Decides from the text of a read error, plus one remembered flag per connection, whether to
 * reopen.
 */
#include "device/reconnect_decision.h"

namespace fieldpoll {

namespace {

// Texts of a read error that mean the connection itself is gone.
constexpr std::string_view error_strings[] = {"connection reset by peer", "broken pipe"};

bool ends_stream(std::string_view error_text) { return error_text == "EOF" || error_text == "unexpected EOF"; }

}  // namespace

read_failure_action decide_after_failed_read(std::string_view error_text, connection_read_state& state) {
  const bool ended_stream = ends_stream(error_text);
  // Taken before the flag is updated, otherwise the first end of stream would already count as the
  // second.
  const bool again = ended_stream && state.LastReadEndedStream;
  // Another kind of error does not clear the flag: EOF, timeout, EOF still restarts.
  state.LastReadEndedStream = ended_stream || state.LastReadEndedStream;
  for (const std::string_view error_string : error_strings) {
    if (error_text.find(error_string) != std::string_view::npos) return read_failure_action::restart;
  }
  return again ? read_failure_action::restart : read_failure_action::keep_connection;
}

}  // namespace fieldpoll
