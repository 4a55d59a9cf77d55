/*
 * Plays both ends of one loopback TCP connection in a single thread: the client connects, the
 * accepted socket takes the whole answer stream and is shut for writing, and only then do the
 * reads start. As everything the device will say has been sent by then, a read may end in values,
 * a protocol error or the end of the stream, but a time-out counts as a failure. The listener
 * stays open across inputs, while the client and the device socket are made anew.
 */
#include "modbus_response_input.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "modbus/modbus_client.h"
#include "modbus/modbus_frame.h"

namespace fieldpoll::fuzz {

namespace {

using modbus::modbus_client;

using namespace std::chrono_literals;
constexpr auto request_timeout = 200ms;
// Nothing reads while the stream is being sent, so one too large for the buffers would block send
// for good.
constexpr std::size_t max_stream = 64 * 1024;  // well inside the socket buffers

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "modbus_response: %s\n", what);
  std::abort();
}

struct loopback_listener {
  int Fd = -1;
  std::string Url;
  loopback_listener() {
    Fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (Fd < 0 || bind(Fd, reinterpret_cast<sockaddr*>(&a), size) != 0 || listen(Fd, 4) != 0) {
      fail("cannot listen");
    }
    // The port was bound as 0, so the kernel chose one; it has to be read back for the URL.
    getsockname(Fd, reinterpret_cast<sockaddr*>(&a), &size);
    Url = "tcp://127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  }
};

}  // namespace

void run_device_answers(const std::uint8_t* data, std::size_t size) {
  static loopback_listener listener;
  if (size == 0) return;
  // Byte 0 asks for 1 value and byte 124 for 125; byte 125 wraps round to 1.
  const auto quantity = static_cast<std::uint16_t>(1 + data[0] % 125);
  const std::uint8_t* stream = data + 1;
  const std::size_t stream_size = std::min(size - 1, max_stream);

  modbus_client client(listener.Url, {.Request = request_timeout});
  client.set_unit_id(85);
  if (!client.open().ok()) fail("cannot connect");
  const int device = accept4(listener.Fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (device < 0) fail("cannot accept");
  if (stream_size > 0 && send(device, stream, stream_size, MSG_NOSIGNAL) != static_cast<ssize_t>(stream_size)) {
    fail("cannot send the device's bytes");
  }
  shutdown(device, SHUT_WR);

  // Every read that does not end the stream consumes at least one header.
  for (std::size_t i = 0; i <= stream_size / 7 + 1; ++i) {
    // A stream of 20 bytes gives the bound 20 / 7 + 1 = 3, so at most four reads.
    const auto start = std::chrono::steady_clock::now();
    // Holding registers first, then the other read functions in turn: one exchange, four answer checks.
    constexpr std::uint8_t functions[] = {modbus::read_holding_registers, modbus::read_input_registers,
                                          modbus::read_coils, modbus::read_discrete_inputs};
    auto got = client.read(functions[i % 4], static_cast<std::uint16_t>(i), quantity);
    if (std::chrono::steady_clock::now() - start > request_timeout + 500ms) fail("read overran its deadline");
    if (got.ok()) {
      if (got.value().size() != quantity) fail("wrong number of values");
      continue;
    }
    const std::string& text = got.failure().text();
    if (text == "EOF" || text == "unexpected EOF") break;
    if (text == "request timed out") fail("time-out with the whole answer in the stream");
  }
  // The device side resets, so that no connection lingers in TIME_WAIT.
  const linger abort_now{1, 0};
  setsockopt(device, SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now);
  close(device);
  (void)client.close();
}

}  // namespace fieldpoll::fuzz
