#include "poll/device_roster.h"

#include <algorithm>

#include "log/logger.h"
#include "net/descriptor_limit.h"

namespace fieldpoll::poll {

device_roster::device_roster(const std::vector<device>& devices, const modbus::line_sink& client_lines) {
  for (remote& r : polled_remotes(devices, client_lines)) slots_.push_back(slot{std::move(r), false, {}, nullptr});
  // All at once, in configuration order, but no more at a time than device descriptors are
  // free: when they run out, the devices at the end are the ones left out, every time.
  for (std::size_t next = 0; next < slots_.size();) {
    const std::size_t end = next + std::clamp<std::size_t>(net::device_descriptors_free(), 1, slots_.size() - next);
    for (std::size_t i = next; i < end; ++i) start_attempt(slots_[i]);
    {
      std::unique_lock hold(signal_.Lock);
      signal_.Ended.wait(hold, [&] { return signal_.Count == end; });
    }
    for (std::size_t i = next; i < end; ++i) finish_attempt(slots_[i]);
    next = end;
  }
}

device_roster::~device_roster() = default;

remote* device_roster::connected(std::size_t i) { return slots_[i].Connected ? &slots_[i].Remote : nullptr; }

void device_roster::start_attempt(slot& s) { s.Attempt = std::make_unique<connect_attempt>(*s.Remote.client, signal_); }

void device_roster::finish_attempt(slot& s) {
  const status opened = s.Attempt->take();
  s.Attempt.reset();
  ++ended_seen_;
  if (opened.ok()) {
    s.Connected = true;
    s.Retry.connected();
    s.Remote.read_state = {};
    return;
  }
  if (s.Retry.failed(clock::now())) logger.printf("failed to connect: %v\n", opened.failure());
}

void device_roster::service() {
  std::uint64_t ended = 0;
  {
    std::lock_guard hold(signal_.Lock);
    ended = signal_.Count;
  }
  const auto now = clock::now();
  const bool due = next_due().value_or(clock::time_point::max()) <= now;
  if (ended == ended_seen_ && !due) return;
  for (slot& s : slots_) {
    if (s.Connected) continue;
    if (s.Attempt) {
      if (s.Attempt->ended()) finish_attempt(s);
    } else if (s.Retry.next_attempt() <= now) {
      start_attempt(s);
    }
  }
}

bool device_roster::any_connected() const {
  for (const slot& s : slots_) {
    if (s.Connected) return true;
  }
  return false;
}

std::optional<device_roster::clock::time_point> device_roster::next_due() const {
  std::optional<clock::time_point> first;
  for (const slot& s : slots_) {
    if (s.Connected || s.Attempt) continue;
    if (!first || s.Retry.next_attempt() < *first) first = s.Retry.next_attempt();
  }
  return first;
}

void device_roster::sleep_until_event(std::optional<clock::time_point> until) {
  std::unique_lock hold(signal_.Lock);
  const auto some_ended = [&] { return signal_.Count != ended_seen_; };
  if (until) {
    signal_.Ended.wait_until(hold, *until, some_ended);
  } else {
    signal_.Ended.wait(hold, some_ended);
  }
}

void device_roster::wait_until(std::optional<clock::time_point> until) {
  for (;;) {
    service();
    const auto now = clock::now();
    if (until && now >= *until) return;
    std::optional<clock::time_point> wake = next_due();
    if (until && (!wake || *until < *wake)) wake = until;
    sleep_until_event(wake);
  }
}

void device_roster::wait_for_a_connection() {
  for (;;) {
    service();
    if (any_connected()) return;
    sleep_until_event(next_due());
  }
}

}  // namespace fieldpoll::poll
