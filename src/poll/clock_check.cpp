/*
 * Holds back points whose time lies before the build, and rations the log line that says so. The
 * notice text is made once, in the constructor; each check then compares times, and a time equal
 * to the build time passes.
 */
#include "poll/clock_check.h"

#include <ctime>

namespace fieldpoll::poll {
namespace {

constexpr std::chrono::minutes notice_interval(1);

std::string utc_text(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm parts{};
  char text[32] = "?";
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
  if (clock_is_plausible(now, built_)) return {};
  verdict v{false, false};
  // The first refusal is due for notice at once. Refusals at 0, 30 and 60 s give notices at 0 and
  // 60.
  if (!last_notice_ || steady_now - *last_notice_ >= notice_interval) {
    v.Notice = true;
    last_notice_ = steady_now;
  }
  return v;
}

}  // namespace fieldpoll::poll
