/*
 * Judges a failed read by its text and by a flag the caller keeps for each connection; clearing
 * that flag is left to the caller.
 */
#include "poll/reconnect_decision.h"

namespace fieldpoll::poll {

namespace {

bool ends_stream(std::string_view error_text) { return error_text == "EOF" || error_text == "unexpected EOF"; }

}  // namespace

link_action after_read_failure(std::string_view error_text, connection_read_state& state) {
  const bool ended_stream = ends_stream(error_text);
  // Must come before the flag is updated, or a first "EOF" would already count as a repeat.
  const bool again = ended_stream && state.LastReadEndedStream;
  state.LastReadEndedStream = ended_stream || state.LastReadEndedStream;
  for (const std::string_view error_string : error_strings) {
    if (error_text.find(error_string) != std::string_view::npos) return link_action::reopen;
  }
  return again ? link_action::reopen : link_action::keep;
}

}  // namespace fieldpoll::poll
