/*
 * Works out the collector's waiting times and judges the wall clock. Pauses and retries are
 * computed on the monotonic clock from times the caller passes in, and nothing here sleeps. The
 * retry schedule and the clock check remember when they last asked for a log line, to limit how
 * often they do.
 */
#include "poll/timing.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace fieldpoll::poll {

std::chrono::nanoseconds pause_after_pass(std::int64_t sample_rate) {
  constexpr std::int64_t per_second = 1'000'000'000;
  constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
  if (sample_rate <= 0) return std::chrono::nanoseconds(0);
  // The limit is 9223372036 seconds: that still multiplies without overflow, one more saturates.
  if (sample_rate > most / per_second) return std::chrono::nanoseconds(most);
  return std::chrono::nanoseconds(sample_rate * per_second);
}

std::optional<std::chrono::steady_clock::time_point> pause_end(std::int64_t sample_rate,
                                                               std::chrono::steady_clock::time_point now) {
  using clock = std::chrono::steady_clock;
  const auto pause = std::chrono::duration_cast<clock::duration>(pause_after_pass(sample_rate));
  // Compared by subtraction, because adding a saturated pause to `now` could overflow.
  if (pause >= clock::time_point::max() - now) return std::nullopt;
  return now + pause;
}

bool retry_schedule::failed(clock::time_point now, double draw) {
  const double share = std::clamp(draw, 0.0, 1.0) / 2;
  // Uses the wait as it stood before doubling. With a wait of 8 s and a draw of 0.5, the share is
  // 0.25 and the next attempt comes after 6 s; the wait then becomes 16 s, unaffected by the draw.
  next_attempt_ = now + wait_ - std::chrono::duration_cast<clock::duration>(wait_ * share);
  wait_ = std::min(wait_ * 2, longest_wait);
  if (logged_once_ && now - last_logged_ < log_interval) return false;
  logged_once_ = true;
  last_logged_ = now;
  return true;
}

namespace {

constexpr std::chrono::minutes notice_interval(1);

std::string utc_text(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  char text[32] = "?";
  // If the time cannot be converted, the text stays "?".
  if (::gmtime_r(&seconds, &parts) != nullptr) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

bool clock_is_plausible(std::chrono::system_clock::time_point now, std::chrono::system_clock::time_point built) {
  return now >= built;
}

clock_check::clock_check(std::chrono::system_clock::time_point built)
    : built_(built),
      notice_("clock is before the build time (" + utc_text(built) + "): points are dropped until it is set") {}

clock_check::verdict clock_check::check(std::chrono::system_clock::time_point now,
                                        std::chrono::steady_clock::time_point steady_now) {
  // A plausible clock does not clear last_notice_, so one that jumps back and forth still gives at
  // most one notice a minute.
  if (clock_is_plausible(now, built_)) return {};
  verdict v{false, false};
  if (!last_notice_ || steady_now - *last_notice_ >= notice_interval) {
    v.Notice = true;
    last_notice_ = steady_now;
  }
  return v;
}

}  // namespace fieldpoll::poll
