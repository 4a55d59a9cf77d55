// Tells systemd how the site is, through sd_notify: READY=1 once set-up's first round of
// connects has ended, a STATUS= line after passes (at most once a second), and WATCHDOG=1
// while the collector makes progress. Called from the cycle's thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "notify/site_status.h"
#include "poll/cycle_events.h"

namespace fieldpoll::notify {

class systemd_notifier : public poll::cycle_events {
 public:
  using clock = std::chrono::steady_clock;

  // Reads the watchdog's interval from the environment (WATCHDOG_USEC, WATCHDOG_PID).
  explicit systemd_notifier(std::function<clock::time_point()> now = clock::now);

  void set_up_done(std::size_t connected, std::size_t polled) override;
  void device_answered(std::size_t index, const std::string& name) override;
  void device_failed(std::size_t index, const std::string& name, const error& why) override;
  void point_stored(std::int64_t time_ns) override;
  void write_failed(const error& why) override;
  void pass_ended(std::size_t answered, std::size_t polled) override;
  void alive() override;

 private:
  void send(const std::string& state);
  // Sends `text` now, or keeps it for alive() when the last status went out less than a
  // second ago.
  void offer_status(std::string text);

  std::function<clock::time_point()> now_;
  std::optional<clock::duration> ping_every_;  // none: no watchdog
  std::optional<clock::time_point> last_ping_;
  std::optional<clock::time_point> last_status_;
  std::string sent_status_;
  std::optional<std::string> pending_status_;
  site_status site_;
};

// The notifier when systemd asked for notifications (NOTIFY_SOCKET is set); otherwise
// none, and the collector tells nobody at no cost.
std::unique_ptr<systemd_notifier> notifier_from_environment();

}  // namespace fieldpoll::notify
