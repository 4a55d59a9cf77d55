// The lines of points whose write failed while the store was away, kept in memory to be
// sent again, oldest first, once it answers.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fieldpoll {

// Whether a point whose write failed this way is worth sending again: the store could not
// be reached, took too long, answered 5xx or 429, or the connection ended before any
// answer. A point the store refused for what it is (400, 401, 403, 404, 413, 422, ...)
// would be refused again.
bool worth_keeping(const error& failure);

// At most `capacity` lines, each ending in its line feed. The bytes of the lines are all
// it holds per line: they lie end to end in blocks mapped from the system, which go back
// to it as soon as their lines are gone.
class point_buffer {
 public:
  explicit point_buffer(std::size_t capacity);
  ~point_buffer();
  point_buffer(const point_buffer&) = delete;
  point_buffer& operator=(const point_buffer&) = delete;

  std::size_t size() const { return lines_; }
  bool empty() const { return lines_ == 0; }
  std::size_t bytes() const { return bytes_; }
  std::size_t capacity() const { return capacity_; }
  // Lines dropped so far to make room, in all.
  std::uint64_t dropped() const { return dropped_; }

  // Keeps `line` as the newest; when full, the oldest goes first.
  void keep(std::string_view line);
  // Appends the oldest lines to `body`, at least one and at most `max_lines`, while they
  // fit in `max_bytes`; gives their count.
  std::size_t oldest(std::string& body, std::size_t max_lines, std::size_t max_bytes) const;
  // Forgets the `count` oldest lines: stored, or refused by the store.
  void forget_oldest(std::size_t count);

 private:
  struct block {
    char* Data = nullptr;
    std::size_t Size = 0;  // mapped
    std::size_t End = 0;   // written
  };
  void drop_oldest();

  std::size_t capacity_;
  std::deque<block> blocks_;
  std::size_t head_ = 0;  // where the oldest line starts in the first block
  std::size_t lines_ = 0;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_ = 0;
};

// When to log how many points were dropped: the first drop at once, later ones at most
// once a minute, each line counting the drops since the one before.
class drop_notice {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::seconds interval{60};

  // `dropped_in_all` is the buffer's count of drops; gives the count to report now, if any.
  std::optional<std::uint64_t> due(std::uint64_t dropped_in_all, time_point now);

 private:
  std::uint64_t reported_ = 0;
  std::optional<time_point> last_;
};

}  // namespace fieldpoll
