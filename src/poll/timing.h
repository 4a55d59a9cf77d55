// When the collector acts: the pause between passes, the waits between connect attempts,
// and whether the wall clock can stamp points.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "base/build_time.h"

namespace fieldpoll::poll {

// None for a period of zero or less. Periods too long for a 64-bit nanosecond count
// saturate instead of wrapping around.
std::chrono::nanoseconds pause_after_pass(std::int64_t sample_rate);

// The end of the pause after a pass that ended at `now`: `now` itself for no pause, none
// for a pause that reaches past the end of the clock (a wait for ever).
std::optional<std::chrono::steady_clock::time_point> pause_end(std::int64_t sample_rate,
                                                               std::chrono::steady_clock::time_point now);

// The wait after a failed connect doubles from 1 s up to 30 s, so that a device that
// comes up is polled within about half a minute. Each wait is shortened by a drawn share
// of up to half of it, so that devices that failed together (a site's switch rebooting)
// do not all try again in the same instant. The first failure is logged, and later ones
// at most once a minute, so that a device down for months adds a line a minute.
class retry_schedule {
 public:
  using clock = std::chrono::steady_clock;
  static constexpr clock::duration first_wait = std::chrono::seconds(1);
  static constexpr clock::duration longest_wait = std::chrono::seconds(30);
  static constexpr clock::duration log_interval = std::chrono::minutes(1);

  // A connect that ended in failure at `now`, with `draw` in [0, 1) (0: the full wait);
  // true when that failure is to be logged.
  bool failed(clock::time_point now, double draw = 0.0);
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

// Whether `now` can be the real time: not before `built`. A board without a real-time
// clock starts with a stale or 1970 time until it is synchronised, and points stamped
// then would be stored at wrong times.
bool clock_is_plausible(std::chrono::system_clock::time_point now, std::chrono::system_clock::time_point built);

// Decides for each point about to be stamped whether it is sent, and says why not at most
// once a minute (measured on the monotonic clock, since the wall clock is what is wrong).
class clock_check {
 public:
  explicit clock_check(std::chrono::system_clock::time_point built = build_time());

  struct verdict {
    bool Send = true;     // the clock is plausible: stamp and send the point
    bool Notice = false;  // the point is dropped and notice() is due in the log
  };
  verdict check(std::chrono::system_clock::time_point now, std::chrono::steady_clock::time_point steady_now);

  // "clock is before the build time (YYYY-MM-DDTHH:MM:SSZ): points are dropped until it is set"
  const std::string& notice() const { return notice_; }

 private:
  std::chrono::system_clock::time_point built_;
  std::string notice_;
  std::optional<std::chrono::steady_clock::time_point> last_notice_;
};

}  // namespace fieldpoll::poll
