/*
 * Moves the wait and the log throttle forward at each failed connect.
 */
#include "poll/retry_schedule.h"

#include <algorithm>

namespace fieldpoll::poll {

bool retry_schedule::failed(clock::time_point now) {
  next_attempt_ = now + wait_;
  // Doubled after use: failures in a row wait 1, 2, 4, 8, 16, 30, 30 seconds.
  wait_ = std::min(wait_ * 2, longest_wait);
  if (logged_once_ && now - last_logged_ < log_interval) return false;
  logged_once_ = true;
  last_logged_ = now;
  return true;
}

}  // namespace fieldpoll::poll
