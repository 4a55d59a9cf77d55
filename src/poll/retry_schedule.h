// When to try a device again that could not be connected, and which failures to log.
#pragma once

#include <chrono>

namespace fieldpoll::poll {

// The wait after a failed connect doubles from 1 s up to 30 s, so that a device that
// comes up is polled within about half a minute. The first failure is logged, and later
// ones at most once a minute, so that a device down for months adds a line a minute.
class retry_schedule {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr clock::duration first_wait = std::chrono::seconds(1);
  static constexpr clock::duration longest_wait = std::chrono::seconds(30);
  static constexpr clock::duration log_interval = std::chrono::minutes(1);

  // A connect that ended in failure at `now`; true when that failure is to be logged.
  bool failed(clock::time_point now);
  // The time of the next attempt; meaningful after a failure.
  clock::time_point next_attempt() const { return next_attempt_; }
  // A connect that succeeded: a later failure starts the waits and the log afresh.
  void connected() { *this = retry_schedule(); }

 private:
  bool logged_once_ = false;
  clock::time_point last_logged_{};
  clock::duration wait_ = first_wait;
  clock::time_point next_attempt_{};
};

}  // namespace fieldpoll::poll
