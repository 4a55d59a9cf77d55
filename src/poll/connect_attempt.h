// One open of a device's client on a thread of its own, so that a connect waiting out
// its time limit holds up nobody.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "base/error.h"
#include "modbus/modbus_client.h"

namespace fieldpoll::poll {

// Tells a waiting thread that some attempt has ended.
struct attempt_signal {
  std::mutex Lock;
  std::condition_variable Ended;
  std::uint64_t Count = 0;  // attempts ended so far; guarded by Lock
};

class connect_attempt {
 public:
  // Starts client.open(); neither `client` nor `signal` may be touched or destroyed
  // until the attempt has been joined (by take() or the destructor).
  connect_attempt(modbus::modbus_client& client, attempt_signal& signal);
  ~connect_attempt();  // waits for the open to end: at most its connect time limit
  connect_attempt(const connect_attempt&) = delete;
  connect_attempt& operator=(const connect_attempt&) = delete;

  bool ended() const;
  // The open's result, once ended() holds.
  status take();

 private:
  // Records the attempt's result and tells the waiting thread.
  void end(status opened);

  attempt_signal& signal_;
  bool ended_ = false;  // guarded by signal_.Lock
  status result_;
  std::thread thread_;
};

}  // namespace fieldpoll::poll
