/*
 * Moves each device slot between three states: connected, attempt running (Attempt set), and
 * waiting for its retry time. start_attempt hands the client to the connector and finish_attempt
 * takes the result back, the one place where a slot becomes connected. Slots change only on the
 * caller's thread, so a background open that has ended stays untaken until set-up, reopen() or
 * service() looks at it. The two public wait loops therefore call service() before each sleep.
 */
#include "poll/device_roster.h"

#include <algorithm>

#include "log/logger.h"
#include "net/descriptor_limit.h"

namespace fieldpoll::poll {

device_roster::device_roster(const std::vector<device>& devices, const modbus::line_sink& client_lines,
                             cycle_events& events)
    : events_(events), own_links_(make_thread_connector(client_lines)), links_(*own_links_) {
  set_up(devices);
}

device_roster::device_roster(const std::vector<device>& devices, connector& links, cycle_events& events)
    : events_(events), links_(links) {
  set_up(devices);
}

void device_roster::set_up(const std::vector<device>& devices) {
  for (remote& r : polled_remotes(devices, [&](const device& d) { return links_.make_client(d); })) {
    slots_.push_back(slot{std::move(r), false, false, {}, nullptr, std::nullopt});
  }
  // All at once, in configuration order, but no more at a time than device descriptors are
  // free: when they run out, the devices at the end are the ones left out, every time.
  for (std::size_t next = 0; next < slots_.size();) {
    // At least one, so the loop still advances when no descriptor is free. With 10 devices and 4
    // free, places 0 to 3 go first; if that leaves 0 free, place 4 is tried alone next.
    const std::size_t end = next + std::clamp<std::size_t>(net::device_descriptors_free(), 1, slots_.size() - next);
    for (std::size_t i = next; i < end; ++i) start_attempt(slots_[i]);
    const auto all_ended = [&] {
      return std::all_of(slots_.begin() + static_cast<std::ptrdiff_t>(next),
                         slots_.begin() + static_cast<std::ptrdiff_t>(end),
                         [](const slot& s) { return s.Attempt->ended(); });
    };
    while (!all_ended()) wait_for_event(std::nullopt);
    // Taken by place, not by order of ending, which keeps the failure log in configuration order.
    for (std::size_t i = next; i < end; ++i) finish_attempt(i);
    next = end;
  }
  std::size_t up = 0;
  for (const slot& s : slots_) up += s.Connected ? 1 : 0;
  events_.set_up_done(up, slots_.size());
}

// A slot's Attempt is declared after its Remote and so is destroyed first: a running open is
// waited out while its client still exists.
device_roster::~device_roster() = default;

remote* device_roster::connected(std::size_t i) { return slots_[i].Connected ? &slots_[i].Remote : nullptr; }

void device_roster::start_attempt(slot& s) { s.Attempt = links_.start(*s.Remote.client); }

void device_roster::finish_attempt(std::size_t i) {
  slot& s = slots_[i];
  status opened = s.Attempt->take();
  s.Attempt.reset();
  if (opened.ok()) {
    s.Connected = true;
    s.WasConnected = true;
    s.Retry.connected();
    s.Remote.read_state = {};
    s.LastFailure.reset();
    return;
  }
  s.LastFailure = opened.failure();
  events_.device_failed(i, s.Remote.name, opened.failure());
  // The schedule is told of every failure; its answer only decides whether this one is logged.
  if (!s.Retry.failed(links_.now(), links_.draw())) return;
  if (s.WasConnected) {
    logger.printf("failed to restart: %v\n", opened.failure());
  } else {
    logger.printf("failed to connect: %v\n", opened.failure());
  }
}

bool device_roster::reopen(std::size_t i, const error& why) {
  slot& s = slots_[i];
  (void)s.Remote.client->close();  // the connection is gone; how its close went changes nothing
  s.Remote.read_state = {};
  s.Connected = false;
  s.LastFailure = why;
  start_attempt(s);
  const auto give_up = links_.now() + reopen_wait;
  while (!s.Attempt->ended() && links_.now() < give_up) wait_for_event(give_up);
  // An open needing 400 ms outlasts the 250 ms wait: Attempt stays set, the device counts as not
  // connected, and a later service() finishes it.
  if (s.Attempt->ended()) finish_attempt(i);
  return s.Connected;
}

void device_roster::service() {
  const auto now = links_.now();
  const std::uint64_t ended = links_.wait_for_attempt(now, ended_serviced_);  // no wait: a look
  const bool due = next_due().value_or(clock::time_point::max()) <= now;
  if (ended == ended_serviced_ && !due) return;
  // This count was read before the scan, so an attempt that ends during the scan raises it again
  // and the next call looks once more.
  ended_serviced_ = ended;
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    slot& s = slots_[i];
    if (s.Connected) continue;
    if (s.Attempt) {
      if (s.Attempt->ended()) finish_attempt(i);
    } else if (s.Retry.next_attempt() <= now) {
      start_attempt(s);
    }
  }
}

bool device_roster::any_connected() const {
  return std::any_of(slots_.begin(), slots_.end(), [](const slot& s) { return s.Connected; });
}

std::optional<device_roster::clock::time_point> device_roster::next_due() const {
  std::optional<clock::time_point> first;
  for (const slot& s : slots_) {
    if (s.Connected || s.Attempt) continue;
    if (!first || s.Retry.next_attempt() < *first) first = s.Retry.next_attempt();
  }
  return first;
}

// ended_waited_ is kept apart from ended_serviced_: when another device's attempt ends while
// reopen() waits, service() still sees a count it has not handled. The wait is cut at
// alive_interval, so callers must loop.
void device_roster::wait_for_event(std::optional<clock::time_point> until) {
  const auto alive_by = links_.now() + alive_interval;
  ended_waited_ = links_.wait_for_attempt(until ? std::min(*until, alive_by) : alive_by, ended_waited_);
  events_.alive();
}

void device_roster::wait_until(std::optional<clock::time_point> until) {
  for (;;) {
    service();
    if (until && links_.now() >= *until) return;
    std::optional<clock::time_point> wake = next_due();
    if (until && (!wake || *until < *wake)) wake = until;
    wait_for_event(wake);
  }
}

// With no slots at all this loops for ever, still reporting alive.
void device_roster::wait_for_a_connection() {
  for (;;) {
    service();
    if (any_connected()) return;
    wait_for_event(next_due());
  }
}

}  // namespace fieldpoll::poll
