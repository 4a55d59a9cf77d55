/*
 * Checks when a failed read should lead to a new connection, given its error text and what earlier
 * reads on that connection left behind. A reset or a broken pipe is enough by itself, whereas an
 * end of stream counts only when an earlier one is still remembered. The caller keeps that memory
 * in a connection_read_state, hands it to each decision and clears it after a good read.
 */
#include "poll/reconnect_decision.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace fieldpoll::poll {
namespace {

constexpr auto keep = link_action::keep;
constexpr auto reopen = link_action::reopen;

TEST(AfterReadFailure, ReopensOnlyWhenTheTextShowsTheConnectionGone) {
  const struct {
    std::string Text;
    link_action Action;
  } cases[] = {
      {"read tcp 127.0.0.1:1->127.0.0.1:2: read: connection reset by peer", link_action::reopen},
      {"write tcp 127.0.0.1:1->127.0.0.1:2: write: broken pipe", link_action::reopen},
      {"connection reset by peer", link_action::reopen},
      {"request timed out", link_action::keep},
      {"EOF", link_action::keep},
      {"unexpected EOF", link_action::keep},
      {"illegal data address", link_action::keep},
      {"Connection reset by peer", link_action::keep},  // the texts are matched exactly
      {"", link_action::keep},
  };
  for (const auto& c : cases) {
    // A new state for each text keeps the two end-of-stream rows from adding up to a reopen.
    connection_read_state fresh;
    EXPECT_EQ(after_read_failure(c.Text, fresh), c.Action) << c.Text;
  }
}

// One read on a connection: its error text, or none for a good read.
struct read_outcome {
  std::optional<std::string> Error;
  std::optional<link_action> Action;  // expected for a failed read
};

// A failed read needs an Action as well as an Error, since the test dereferences it unchecked; a
// good read has neither.
struct decision_case {
  const char* Name;
  std::vector<read_outcome> Reads;  // on one connection, in order
};

// These three objects must stay above the table: globals in one source file are initialised in
// order of definition, and the table copies them.
const read_outcome good{std::nullopt, std::nullopt};
const std::string reset_text = "read tcp 127.0.0.1:40312->127.0.0.1:502: read: connection reset by peer";
const std::string pipe_text = "write tcp 127.0.0.1:40312->127.0.0.1:502: write: broken pipe";

// Ends of either kind count together, and a time-out between them does not wipe the first: EOF,
// time-out, EOF gives keep, keep, reopen. An end must be the whole text, so "read: EOF" leaves no
// mark and the EOF after it is still the first. Reset and broken pipe are found inside longer
// texts.
const decision_case decision_cases[] = {
    {"a reset", {{reset_text, reopen}}},
    {"a broken pipe", {{pipe_text, reopen}}},
    {"both texts in one error", {{reset_text + " " + pipe_text, reopen}}},
    {"a capitalised text", {{"read: Connection reset by peer", keep}}},
    {"one end of the stream", {{"EOF", keep}}},
    {"one unexpected end", {{"unexpected EOF", keep}}},
    {"the usual close: an end, then a broken pipe", {{"EOF", keep}, {pipe_text, reopen}}},
    {"two ends in a row", {{"EOF", keep}, {"EOF", reopen}}},
    {"an unexpected end, then an end", {{"unexpected EOF", keep}, {"EOF", reopen}}},
    {"an end, then an unexpected end", {{"EOF", keep}, {"unexpected EOF", reopen}}},
    {"a good read between two ends", {{"EOF", keep}, good, {"EOF", keep}}},
    {"a time-out between two ends", {{"EOF", keep}, {"request timed out", keep}, {"EOF", reopen}}},
    {"time-outs alone", {{"request timed out", keep}, {"request timed out", keep}}},
    {"a Modbus exception, then an end", {{"illegal data address", keep}, {"EOF", keep}}},
    {"a text that only holds EOF", {{"read: EOF", keep}, {"EOF", keep}}},
};

// The state lives for one row, as for one connection, and carries over from read to read within
// it.
TEST(AfterReadFailure, FollowsTheReadsOfOneConnection) {
  for (const decision_case& dc : decision_cases) {
    connection_read_state state;
    for (std::size_t i = 0; i < dc.Reads.size(); ++i) {
      const read_outcome& r = dc.Reads[i];
      if (!r.Error) {
        // Without this, the row with a good read between two ends would reopen at the second end.
        state = {};  // what the cycle does after a good read
        continue;
      }
      EXPECT_EQ(after_read_failure(*r.Error, state), *r.Action) << dc.Name << ", read " << i;
    }
  }
}

}  // namespace
}  // namespace fieldpoll::poll
