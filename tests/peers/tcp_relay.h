// A TCP relay on a fixed loopback port in front of a store, switched by the test: it
// forwards, refuses connections (the store is down), swallows requests without ever
// answering, or forwards answers late.
//
//   tcp_relay relay(store.port());          // listening on relay.port(), forwarding
//   relay.set_mode(tcp_relay::mode::down);   // open connections reset, new ones refused
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace fieldpoll::test {

class tcp_relay {
 public:
  enum class mode { forward, down, swallow };

  explicit tcp_relay(int upstream_port);
  ~tcp_relay();
  tcp_relay(const tcp_relay&) = delete;
  tcp_relay& operator=(const tcp_relay&) = delete;

  int port() const { return port_; }
  // Every switch ends the connections of the mode before (with a reset), so a client
  // blocked in a swallowed request gets its answer: the connection is gone.
  void set_mode(mode m);
  // In forward mode, each chunk from the store waits this long before it goes on.
  void set_answer_delay(std::chrono::milliseconds d) { delay_ms_ = static_cast<int>(d.count()); }
  int accepted() const { return accepted_; }

 private:
  struct link {
    int Client = -1;
    int Upstream = -1;  // -1 while swallowing
  };
  void run();
  // A socket bound to 127.0.0.1:port_ (0: any), port_ set to what it got; throws when it cannot.
  int bind_port();
  void open_listener();
  void drop_links();

  int upstream_port_;
  int port_ = 0;
  int listener_ = -1;
  int held_ = -1;  // while down: bound to the port without listening, so connects are refused
  int wake_[2] = {-1, -1};
  std::mutex lock_;
  std::condition_variable switched_;
  mode wanted_ = mode::forward;
  unsigned wanted_generation_ = 0;
  unsigned applied_generation_ = 0;
  mode mode_ = mode::forward;  // the relay's thread only
  std::vector<link> links_;
  std::atomic<int> delay_ms_{0};
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace fieldpoll::test
