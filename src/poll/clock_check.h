// Whether the wall clock can stamp points: a board without a real-time clock starts with a
// stale or 1970 time until it is synchronised, and such points would be stored at wrong times.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "base/build_time.h"

namespace fieldpoll::poll {

// Whether `now` can be the real time: not before `built`.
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
