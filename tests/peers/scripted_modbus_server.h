// A Modbus TCP server for tests whose every answer is scripted by the test: normal
// responses, exceptions, malformed frames, silence, a closed or reset connection.
//
// It listens on a loopback address with a port chosen by the system and serves all
// connections on one thread of its own, one request at a time. Every request frame is
// recorded together with the connection it came on (0 for the first accepted one).
// For each request the script returns a `reply`: chunks of bytes written in order, each
// after its delay (the server thread sleeps meanwhile, so other connections wait too),
// and then what becomes of the connection. The ready-made helpers below build the usual
// replies; `frame_to` builds anything else.
//
//   scripted_modbus_server server([](const auto& r) { return normal_reply(r); });
//   modbus_client client(server.url());
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "modbus/modbus_frame.h"

namespace fieldpoll::test {

class scripted_modbus_server {
 public:
  struct request {
    std::size_t Connection = 0;
    std::vector<std::uint8_t> Frame;  // as received, header included
    modbus::mbap_header Header;
    std::uint8_t FunctionCode = 0;
    std::optional<modbus::read_request> Read;  // function 0x03 with its 4 data bytes
  };

  struct chunk {
    std::vector<std::uint8_t> Bytes;
    std::chrono::milliseconds Delay{0};  // before these bytes are written
  };
  enum class after { stay_open, close, reset };  // close sends FIN, reset RST (SO_LINGER 0)
  struct reply {
    std::vector<chunk> Chunks;  // none: silence
    after Then = after::stay_open;
  };
  using script = std::function<reply(const request&)>;

  // `bind_address` "127.0.0.1" or "::1".
  explicit scripted_modbus_server(script answer, const std::string& bind_address = "127.0.0.1");
  ~scripted_modbus_server();
  scripted_modbus_server(const scripted_modbus_server&) = delete;
  scripted_modbus_server& operator=(const scripted_modbus_server&) = delete;

  std::uint16_t port() const { return port_; }
  std::string address() const;  // "127.0.0.1:PORT", "[::1]:PORT"
  std::string url() const { return "tcp://" + address(); }

  std::vector<request> requests() const;
  std::size_t connection_count() const;
  // The client's address of connection `index` as the client's own errors show it.
  std::string peer_address(std::size_t index) const;
  // Waits up to `limit` for at least `count` requests. A request counts once the script
  // has returned its reply (the reply's bytes may still be on their way).
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

  // Closes the listening socket, so that new connections are refused; open ones stay.
  void refuse_new_connections();

 private:
  struct connection;
  void run();
  void serve(connection& c);
  bool pause(std::chrono::milliseconds d);  // false when stopping

  script answer_;
  std::string bind_address_;
  std::uint16_t port_ = 0;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool refuse_ = false;
  std::vector<request> requests_;
  std::vector<std::string> peers_;
  std::vector<connection> connections_;
  std::thread thread_;
};

// The value the helpers serve at a register address.
std::uint16_t register_value(std::uint16_t address);

// A frame answering `r` with `function_code` and `data`; header fields taken from the
// request unless overridden.
struct frame_overrides {
  std::optional<std::uint16_t> TransactionId = std::nullopt;
  std::optional<std::uint16_t> ProtocolId = std::nullopt;
  std::optional<std::uint8_t> UnitId = std::nullopt;
};
std::vector<std::uint8_t> frame_to(const scripted_modbus_server::request& r,
                                   std::uint8_t function_code, std::vector<std::uint8_t> data,
                                   const frame_overrides& o = {});

// The correct answer's bytes: register_value of each requested register.
std::vector<std::uint8_t> normal_frame(const scripted_modbus_server::request& r,
                                       const frame_overrides& o = {});

// Replies made of one chunk.
scripted_modbus_server::reply normal_reply(const scripted_modbus_server::request& r);
scripted_modbus_server::reply exception_reply(const scripted_modbus_server::request& r,
                                              std::uint8_t code, std::uint8_t unit = 85);
scripted_modbus_server::reply bytes_reply(std::vector<std::uint8_t> bytes,
                                          scripted_modbus_server::after then =
                                              scripted_modbus_server::after::stay_open);

}  // namespace fieldpoll::test
