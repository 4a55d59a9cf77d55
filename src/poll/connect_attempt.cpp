#include "poll/connect_attempt.h"

#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include "poll/remote.h"

namespace fieldpoll::poll {
namespace {

// Tells a waiting thread that some attempt has ended.
struct attempt_signal {
  std::mutex Lock;
  std::condition_variable Ended;
  std::uint64_t Count = 0;  // attempts ended so far; guarded by Lock
};

class thread_attempt final : public connect_attempt {
 public:
  thread_attempt(modbus::device_link& client, attempt_signal& signal) : signal_(signal) {
    try {
      thread_ = std::thread([this, &client] { end(client.open()); });
    } catch (const std::system_error& e) {
      // No thread to be had (a process or memory limit): a failed attempt, tried again later.
      end(error(std::string("connect attempt not started: ") + e.what()));
    }
  }
  ~thread_attempt() override {  // waits for the open to end: at most its connect time limit
    if (thread_.joinable()) thread_.join();
  }
  thread_attempt(const thread_attempt&) = delete;
  thread_attempt& operator=(const thread_attempt&) = delete;

  bool ended() const override {
    std::lock_guard hold(signal_.Lock);
    return ended_;
  }
  status take() override {
    if (thread_.joinable()) thread_.join();
    return std::move(result_);
  }

 private:
  void end(status opened) {
    {
      std::lock_guard hold(signal_.Lock);
      result_ = std::move(opened);
      ended_ = true;
      ++signal_.Count;
    }
    signal_.Ended.notify_all();
  }

  attempt_signal& signal_;
  bool ended_ = false;  // guarded by signal_.Lock
  status result_;
  std::thread thread_;
};

class thread_connector final : public connector {
 public:
  explicit thread_connector(modbus::line_sink client_lines) : client_lines_(std::move(client_lines)) {}
  clock::time_point now() override { return clock::now(); }
  std::unique_ptr<modbus::device_link> make_client(const device& d) override {
    return make_device_client(d, client_lines_);
  }
  std::unique_ptr<connect_attempt> start(modbus::device_link& client) override {
    return std::make_unique<thread_attempt>(client, signal_);
  }
  std::uint64_t wait_for_attempt(clock::time_point until, std::uint64_t seen) override {
    std::unique_lock hold(signal_.Lock);
    signal_.Ended.wait_until(hold, until, [&] { return signal_.Count > seen; });
    return signal_.Count;
  }
  double draw() override { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

 private:
  modbus::line_sink client_lines_;
  attempt_signal signal_;
  std::minstd_rand random_{std::random_device{}()};
};

}  // namespace

std::unique_ptr<connector> make_thread_connector(modbus::line_sink client_lines) {
  return std::make_unique<thread_connector>(std::move(client_lines));
}

}  // namespace fieldpoll::poll
