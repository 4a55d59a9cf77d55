/*
 * Checks the choice between keeping and reopening a connection when it rests on the error text of
 * a single failed read, with no memory of earlier ones.
 */
#include "poll/reconnect.h"

#include <gtest/gtest.h>

#include <string>

namespace fieldpoll::poll {
namespace {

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
  // Reset and broken pipe count with or without the address prefix; ends of stream, time-outs,
  // Modbus exceptions and an empty text keep the connection.
  for (const auto& c : cases) EXPECT_EQ(after_read_failure(c.Text), c.Action) << c.Text;
}

}  // namespace
}  // namespace fieldpoll::poll
