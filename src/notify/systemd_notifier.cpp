/*
 * Reports readiness, a status line and watchdog keep-alives to systemd. Device and store outcomes
 * are only recorded in site_; the end of set-up or of a pass turns them into a text. A pass's text
 * is sent, dropped as unchanged, or held back when the last status is under a second old. Held
 * texts and keep-alives go out from alive(), so the caller must keep calling it.
 */
#include "notify/systemd_notifier.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace fieldpoll::notify {
namespace {

constexpr auto status_every = std::chrono::seconds(1);
// A keep-alive each second, or four per watchdog interval when that is shorter: the one
// step that runs without alive() (a store request) may use nearly the whole interval.
constexpr auto ping_at_most_every = std::chrono::seconds(1);
constexpr int pings_per_interval = 4;

std::optional<systemd_notifier::clock::duration> watchdog_ping_interval() {
  std::uint64_t usec = 0;
  // The 0 leaves the watchdog's environment variables in place. An error counts like a disabled
  // watchdog: no keep-alives.
  if (sd_watchdog_enabled(0, &usec) <= 0 || usec == 0) return std::nullopt;
  // A 2 s watchdog gives a ping every 500 ms; for 30 s the quarter is 7.5 s, and the one-second
  // cap applies.
  const auto quarter = std::chrono::duration_cast<systemd_notifier::clock::duration>(std::chrono::microseconds(usec)) /
                       pings_per_interval;
  return std::min<systemd_notifier::clock::duration>(quarter, ping_at_most_every);
}

}  // namespace

systemd_notifier::systemd_notifier(std::function<clock::time_point()> now)
    : now_(std::move(now)), ping_every_(watchdog_ping_interval()) {}

void systemd_notifier::set_up_done(std::size_t connected, std::size_t polled) {
  std::string text = site_.after_set_up(connected, polled);
  // One message carries both assignments. It skips the rate limit, but starts the second that the
  // next status has to wait.
  send("READY=1\nSTATUS=" + text);
  last_status_ = now_();
  sent_status_ = std::move(text);
  pending_status_.reset();
}

void systemd_notifier::device_answered(std::size_t index, const std::string& name) {
  site_.device_answered(index, name);
}

void systemd_notifier::device_failed(std::size_t index, const std::string& name, const error& why) {
  site_.device_failed(index, name, why);
}

void systemd_notifier::point_stored(std::int64_t time_ns) { site_.point_stored(time_ns); }

void systemd_notifier::write_failed(const error& why) { site_.write_failed(why); }

void systemd_notifier::pass_ended(std::size_t answered, std::size_t polled) {
  offer_status(site_.after_pass(answered, polled));
}

void systemd_notifier::alive() {
  const clock::time_point now = now_();
  if (pending_status_ && (!last_status_ || now - *last_status_ >= status_every)) {
    std::string text = std::move(*pending_status_);
    // Emptied before the call, because offer_status may hold the text again; a moved-from optional
    // would still count as set.
    pending_status_.reset();
    offer_status(std::move(text));
  }
  // With no ping sent yet, the first call sends one at once.
  if (ping_every_ && (!last_ping_ || now - *last_ping_ >= *ping_every_)) {
    send("WATCHDOG=1");
    last_ping_ = now;
  }
}

void systemd_notifier::offer_status(std::string text) {
  if (text == sent_status_) {
    // The status is back to what systemd already shows, so a differing text still held would be
    // out of date.
    pending_status_.reset();
    return;
  }
  const clock::time_point now = now_();
  if (last_status_ && now - *last_status_ < status_every) {
    // Replaces a text already waiting, so several within the second collapse into the last.
    pending_status_ = std::move(text);
    return;
  }
  send("STATUS=" + text);
  last_status_ = now;
  sent_status_ = std::move(text);
}

void systemd_notifier::send(const std::string& state) {
  // A lost notification is no fault of the collector: systemd sees the next one.
  (void)sd_notify(0, state.c_str());
}

std::unique_ptr<systemd_notifier> notifier_from_environment() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  if (socket == nullptr || *socket == '\0') return nullptr;
  return std::make_unique<systemd_notifier>();
}

}  // namespace fieldpoll::notify
