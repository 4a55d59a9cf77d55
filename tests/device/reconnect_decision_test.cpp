/*
 * Replays sequences of read results through decide_after_failed_read and checks the verdict on
 * each failed one. A sequence shares one connection_read_state, because the verdict on an end of
 * stream depends on the reads before it, and a good read puts a fresh state in its place.
 */
#include "device/reconnect_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fieldpoll {
namespace {

constexpr auto keep = read_failure_action::keep_connection;
constexpr auto restart = read_failure_action::restart;

// One read on a connection: its error text, or none for a good read.
struct read_outcome {
  std::optional<std::string> Error;
  // Must be set whenever Error is, since the loop dereferences it unchecked.
  std::optional<read_failure_action> Action;  // expected for a failed read
};

struct decision_case {
  const char* Name;
  std::vector<read_outcome> Reads;  // on one connection, in order
};

const read_outcome good{std::nullopt, std::nullopt};
const std::string reset_text = "read tcp 127.0.0.1:40312->127.0.0.1:502: read: connection reset by peer";
const std::string pipe_text = "write tcp 127.0.0.1:40312->127.0.0.1:502: write: broken pipe";

// The reset and broken pipe texts count wherever they stand in the error, with case respected. An
// end of stream counts only as the whole text: after "read: EOF" a plain "EOF" is still the first
// end and keeps the connection.
const decision_case decision_cases[] = {
    {"a reset", {{reset_text, restart}}},
    {"a broken pipe", {{pipe_text, restart}}},
    {"both texts in one error", {{reset_text + " " + pipe_text, restart}}},
    {"a capitalised text", {{"read: Connection reset by peer", keep}}},
    {"one end of the stream", {{"EOF", keep}}},
    {"one unexpected end", {{"unexpected EOF", keep}}},
    {"the usual close: an end, then a broken pipe", {{"EOF", keep}, {pipe_text, restart}}},
    {"two ends in a row", {{"EOF", keep}, {"EOF", restart}}},
    {"an unexpected end, then an end", {{"unexpected EOF", keep}, {"EOF", restart}}},
    {"an end, then an unexpected end", {{"EOF", keep}, {"unexpected EOF", restart}}},
    {"a good read between two ends", {{"EOF", keep}, good, {"EOF", keep}}},
    {"a time-out between two ends", {{"EOF", keep}, {"request timed out", keep}, {"EOF", restart}}},
    {"time-outs alone", {{"request timed out", keep}, {"request timed out", keep}}},
    {"a Modbus exception, then an end", {{"illegal data address", keep}, {"EOF", keep}}},
    {"a text that only holds EOF", {{"read: EOF", keep}, {"EOF", keep}}},
};

TEST(ReconnectDecision, FollowsTheReadsOfOneConnection) {
  for (const decision_case& dc : decision_cases) {
    // A new state for each case keeps one sequence from affecting the next.
    connection_read_state state;
    for (std::size_t i = 0; i < dc.Reads.size(); ++i) {
      const read_outcome& r = dc.Reads[i];
      if (!r.Error) {
        // Without this the second end in "EOF, good, EOF" would ask for a restart. A time-out gets
        // no such reset, so "EOF, time-out, EOF" does restart.
        state = {};  // what the cycle does after a good read
        continue;
      }
      EXPECT_EQ(decide_after_failed_read(*r.Error, state), *r.Action) << dc.Name << ", read " << i;
    }
  }
}

}  // namespace
}  // namespace fieldpoll
