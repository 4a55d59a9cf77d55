#include "poll/connect_attempt.h"

#include <string>
#include <system_error>

namespace fieldpoll::poll {

connect_attempt::connect_attempt(modbus::modbus_client& client, attempt_signal& signal) : signal_(signal) {
  try {
    thread_ = std::thread([this, &client] { end(client.open()); });
  } catch (const std::system_error& e) {
    // No thread to be had (a process or memory limit): a failed attempt, tried again later.
    end(error(std::string("connect attempt not started: ") + e.what()));
  }
}

void connect_attempt::end(status opened) {
  {
    std::lock_guard hold(signal_.Lock);
    result_ = std::move(opened);
    ended_ = true;
    ++signal_.Count;
  }
  signal_.Ended.notify_all();
}

connect_attempt::~connect_attempt() {
  if (thread_.joinable()) thread_.join();
}

bool connect_attempt::ended() const {
  std::lock_guard hold(signal_.Lock);
  return ended_;
}

status connect_attempt::take() {
  if (thread_.joinable()) thread_.join();
  return std::move(result_);
}

}  // namespace fieldpoll::poll
