// The network side of fieldpoll-sim: one listening socket and one thread that serves
// every connection on it through epoll.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "sim/live_registers.h"

namespace fieldpoll::sim {

class sim_server {
 public:
  // Binds to host:port and listens. The error names the address and the system's text.
  static result<std::unique_ptr<sim_server>> listen(const std::string& host, std::uint16_t port,
                                                   live_registers& registers,
                                                   std::optional<std::uint8_t> unit_id);
  ~sim_server();
  sim_server(const sim_server&) = delete;
  sim_server& operator=(const sim_server&) = delete;

  // The bound address, "127.0.0.1:1502" or "[::1]:1502" (with the port chosen for 0).
  std::string local_address() const;

  // Serves until a call of the loop itself fails, and returns that failure. A failing
  // connection is closed and the others go on.
  status run();

 private:
  struct connection {
    std::vector<std::uint8_t> In;   // bytes of an incomplete frame
    std::vector<std::uint8_t> Out;  // answers not yet taken by the socket
    std::uint32_t Events = 0;       // what epoll watches for it
  };

  sim_server(int listen_fd, int epoll_fd, live_registers& registers,
             std::optional<std::uint8_t> unit_id);
  void accept_all();
  void on_event(int fd, std::uint32_t events);
  bool answer_frames(connection& c);
  bool flush(int fd, connection& c);
  void close_connection(int fd);

  int listen_fd_;
  int epoll_fd_;
  bool accept_paused_ = false;  // out of file descriptors: wait for a connection to end
  live_registers& registers_;
  std::optional<std::uint8_t> unit_id_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::unordered_map<int, connection> connections_;
};

}  // namespace fieldpoll::sim
