/*
 * Checks a bounded queue of text lines and the notice that limits how often its losses are
 * reported. Lines enter through keep; oldest puts a run from the front into a string and returns
 * how many, and forget_oldest then removes that many. The notice gets the running total of drops
 * and the time, and answers with a count or nothing.
 */
#include "store/point_buffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fieldpoll {
namespace {

// Lines of a chosen length, each one told apart by its number.
std::string line_of(std::size_t length, int number) {
  std::string line = std::to_string(number) + " ";
  // The length includes the number, the space and the newline: line_of(10, 2) is "2 ", seven x and
  // a newline. A length too short for the number would cut it off.
  line.resize(length - 1, 'x');
  return line + "\n";
}

// Lines across many blocks, and one longer than a block, come back whole and in order
// however they are taken out.
TEST(PointBuffer, LinesComeBackWholeInOrderAcrossBlocks) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back(line_of(i == 150 ? 100000 : 700 + static_cast<std::size_t>(i % 7), i));
  point_buffer buffer(1000);
  std::size_t bytes = 0;
  for (const auto& l : lines) {
    buffer.keep(l);
    bytes += l.size();
  }
  ASSERT_EQ(buffer.size(), lines.size());
  EXPECT_EQ(buffer.bytes(), bytes);

  std::size_t next = 0;
  const struct {
    std::size_t max_lines;
    // With lines of 700 to 706 bytes, a limit of 10000 holds 14 of them; a limit of 1 must still
    // yield one line.
    std::size_t max_bytes;
  } takes[] = {{1, 1 << 20}, {40, 1 << 20}, {1000, 10000}, {1000, 1}, {50, 1 << 20}};
  for (std::size_t turn = 0; !buffer.empty(); ++turn) {
    // Each turn removes at least one line, so more turns than lines would mean an endless loop.
    ASSERT_LT(turn, lines.size());
    const auto& take = takes[turn % std::size(takes)];
    std::string body;
    const std::size_t count = buffer.oldest(body, take.max_lines, take.max_bytes);
    ASSERT_GE(count, 1u);
    EXPECT_LE(count, take.max_lines);
    std::string expected;
    for (std::size_t i = next; i < next + count; ++i) expected += lines[i];
    EXPECT_EQ(body, expected);
    // A single line may exceed the byte limit, or the 100000-byte one would block the queue.
    EXPECT_TRUE(count == 1 || body.size() <= take.max_bytes);
    // It stopped only at a limit: the next line would not have fit.
    if (next + count < lines.size() && count < take.max_lines) {
      EXPECT_GT(body.size() + lines[next + count].size(), take.max_bytes);
    }
    buffer.forget_oldest(count);
    next += count;
  }
  EXPECT_EQ(next, lines.size());
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.bytes(), 0u);
}

TEST(PointBuffer, WhenFullTheOldestGives) {
  point_buffer buffer(3);
  for (int i = 0; i < 5; ++i) buffer.keep(line_of(10, i));
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(buffer.dropped(), 2u);
  std::string body;
  EXPECT_EQ(buffer.oldest(body, 10, 1000), 3u);
  EXPECT_EQ(body, line_of(10, 2) + line_of(10, 3) + line_of(10, 4));
}

TEST(DropNotice, FirstDropAtOnceThenAtMostOnceAMinuteWithTheCountSince) {
  using namespace std::chrono_literals;
  const auto t = std::chrono::steady_clock::time_point() + 1000s;
  drop_notice notice;
  // Steps share one notice, so their order matters. At 61s, a minute after the first report, 9
  // dropped minus 1 told gives 8; at 200s nothing new was dropped, so it stays silent.
  const struct {
    std::chrono::seconds at;
    std::uint64_t dropped_in_all;
    std::optional<std::uint64_t> told;
  } steps[] = {
      {0s, 0, std::nullopt},   {1s, 1, 1},    {2s, 5, std::nullopt},
      {60s, 9, std::nullopt},  {61s, 9, 8},   {90s, 9, std::nullopt},
      {200s, 9, std::nullopt}, {201s, 10, 1},
  };
  for (const auto& s : steps) EXPECT_EQ(notice.due(s.dropped_in_all, t + s.at), s.told) << s.at.count();
}

}  // namespace
}  // namespace fieldpoll
