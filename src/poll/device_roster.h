// Every polled device of the configuration, connected or waiting for its next connect
// attempt: the one owner of the device connections. It opens them at set-up, reopens one
// whose connection broke and retries those that fail, all in the background; the owner
// calls service() between device turns to take in results and start the attempts due.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "poll/connect_attempt.h"
#include "poll/cycle_events.h"
#include "poll/remote.h"
#include "poll/timing.h"

namespace fieldpoll::poll {

class device_roster {
 public:
  using clock = connector::clock;
  // How long a reopen may hold up the device's turn: one that takes longer goes on in the
  // background, and the device's remaining registers wait for the next pass.
  static constexpr clock::duration reopen_wait = std::chrono::milliseconds(250);
  // The longest wait without telling `events` that the collector is alive.
  static constexpr clock::duration alive_interval = std::chrono::seconds(1);

  // Connects every device whose protocol is exactly "tcp", all at the same time, each
  // within its own connect time limit; then logs the failures in configuration order
  // ("failed to connect: ..."). The clients' own lines go to `client_lines` (main chooses;
  // tests keep the client's default, standard output); each open runs on a thread.
  explicit device_roster(const std::vector<device>& devices,
                         const modbus::line_sink& client_lines = modbus::write_line_to_stdout,
                         cycle_events& events = no_cycle_events());
  // The same with clients, opens and time of `links` (a fake site in tests).
  device_roster(const std::vector<device>& devices, connector& links, cycle_events& events = no_cycle_events());
  ~device_roster();
  device_roster(const device_roster&) = delete;
  device_roster& operator=(const device_roster&) = delete;

  std::size_t size() const { return slots_.size(); }
  // The device in configuration place `i`, when it is connected.
  remote* connected(std::size_t i);
  const std::string& name(std::size_t i) const { return slots_[i].Remote.name; }
  // Why a device that is not connected is not: its last failed attempt, or the read that
  // showed its connection broken. None before its first failure.
  const std::optional<error>& last_failure(std::size_t i) const { return slots_[i].LastFailure; }
  clock::time_point now() { return links_.now(); }

  // The connection of device `i` broke (`why`): closes it and opens it anew. True when
  // it is open again within reopen_wait; otherwise the device is left out of the passes
  // until an attempt succeeds, retried in the background with the connect back-off.
  // "failed to restart: ..." is logged for the first failure, later ones once a minute.
  bool reopen(std::size_t i, const error& why);

  // Takes in the attempts that ended and starts the ones that are due.
  void service();
  // Services attempts until `until` (none: for ever).
  void wait_until(std::optional<clock::time_point> until);
  // Services attempts until some device is connected; for ever when none can come.
  void wait_for_a_connection();

 private:
  struct slot {
    remote Remote;
    bool Connected = false;
    bool WasConnected = false;  // a failure is then one to restart, not to connect
    retry_schedule Retry;
    std::unique_ptr<connect_attempt> Attempt;
    std::optional<error> LastFailure;
  };
  // Connects every device, as the constructors say.
  void set_up(const std::vector<device>& devices);
  void start_attempt(slot& s);
  void finish_attempt(std::size_t i);
  bool any_connected() const;
  // The earliest due attempt of a device with none running; none when there is no such device.
  std::optional<clock::time_point> next_due() const;
  // Waits until an attempt ends, `until` passes (none: no limit) or it is time to tell
  // that the collector is alive.
  void wait_for_event(std::optional<clock::time_point> until);

  cycle_events& events_;
  std::unique_ptr<connector> own_links_;  // the threads' connector, unless given one
  connector& links_;
  std::vector<slot> slots_;
  std::uint64_t ended_serviced_ = 0;  // attempts ended when service() last took them in
  std::uint64_t ended_waited_ = 0;    // attempts ended when the last wait returned
};

}  // namespace fieldpoll::poll
