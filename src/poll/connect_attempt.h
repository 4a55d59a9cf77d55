// How the roster reaches its devices: it makes their clients, opens them in the background
// and waits on a clock. The collector's connector opens each client on a thread of its
// own, so that a connect waiting out its time limit holds up nobody; tests script clients,
// opens and time on one fake clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "base/error.h"
#include "config/config.h"
#include "modbus/modbus_client.h"

namespace fieldpoll::poll {

// One open of a client, running from its start until it has ended.
class connect_attempt {
 public:
  virtual ~connect_attempt() = default;
  virtual bool ended() const = 0;
  // The open's result, once ended() holds.
  virtual status take() = 0;
};

class connector {
 public:
  using clock = std::chrono::steady_clock;
  virtual ~connector() = default;

  virtual clock::time_point now() = 0;
  // A device's client, not yet open.
  virtual std::unique_ptr<modbus::device_link> make_client(const device& d) = 0;
  // Starts client.open(); `client` may not be touched or destroyed until the attempt
  // has ended and is destroyed.
  virtual std::unique_ptr<connect_attempt> start(modbus::device_link& client) = 0;
  // Waits until more than `seen` attempts have ended in all, or until `until`; gives
  // the count of attempts ended so far.
  virtual std::uint64_t wait_for_attempt(clock::time_point until, std::uint64_t seen) = 0;
  // A number in [0, 1) that spreads the retries of many devices apart.
  virtual double draw() = 0;
};

// Modbus TCP clients of the devices' unit identifiers, their own lines to `client_lines`;
// each open on a thread of its own; the steady clock.
std::unique_ptr<connector> make_thread_connector(modbus::line_sink client_lines);

}  // namespace fieldpoll::poll
