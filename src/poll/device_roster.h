// Every polled device of the configuration, connected or waiting for its next connect
// attempt. Attempts run in the background; the owner calls service() between device
// turns to take in their results and start the ones that are due.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "config/config.h"
#include "poll/connect_attempt.h"
#include "poll/remote.h"
#include "poll/timing.h"

namespace fieldpoll::poll {

class device_roster {
 public:
  using clock = retry_schedule::clock;

  // Connects every device whose protocol is exactly "tcp", all at the same time, each
  // within its own connect time limit; then logs the failures in configuration order
  // ("failed to connect: ..."). The clients' own lines go to `client_lines` (main chooses;
  // tests keep the client's default, standard output).
  explicit device_roster(const std::vector<device>& devices,
                         const modbus::line_sink& client_lines = modbus::write_line_to_stdout);
  ~device_roster();
  device_roster(const device_roster&) = delete;
  device_roster& operator=(const device_roster&) = delete;

  std::size_t size() const { return slots_.size(); }
  // The device in configuration place `i`, when it is connected.
  remote* connected(std::size_t i);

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
    retry_schedule Retry;
    std::unique_ptr<connect_attempt> Attempt;
  };
  void start_attempt(slot& s);
  void finish_attempt(slot& s);
  bool any_connected() const;
  // The earliest due attempt of a device with none running; none when there is no such device.
  std::optional<clock::time_point> next_due() const;
  // Sleeps until an attempt ends or `until` passes (none: no time limit).
  void sleep_until_event(std::optional<clock::time_point> until);

  attempt_signal signal_;  // outlives the attempts: declared before the slots
  std::vector<slot> slots_;
  std::uint64_t ended_seen_ = 0;  // attempts taken in so far
};

}  // namespace fieldpoll::poll
