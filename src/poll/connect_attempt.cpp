#include "poll/connect_attempt.h"

namespace fieldpoll::poll {

connect_attempt::connect_attempt(modbus::modbus_client& client, attempt_signal& signal) : signal_(signal) {
  thread_ = std::thread([this, &client] {
    status opened = client.open();
    {
      std::lock_guard hold(signal_.Lock);
      result_ = std::move(opened);
      ended_ = true;
      ++signal_.Count;
    }
    signal_.Ended.notify_all();
  });
}

connect_attempt::~connect_attempt() {
  if (thread_.joinable()) thread_.join();
}

bool connect_attempt::ended() const {
  std::lock_guard hold(signal_.Lock);
  return ended_;
}

status connect_attempt::take() {
  thread_.join();
  return std::move(result_);
}

}  // namespace fieldpoll::poll
