/*
 * Answers Modbus TCP requests on a background thread by handing each parsed frame to the test's
 * script and writing back the chunks it returns. run polls an eventfd, the listener and the open
 * connections; serve collects one connection's bytes, cuts frames by the length in their header,
 * calls the script, records the request and then sends. A mutex guards the recorded requests, the
 * peer addresses and the stop and refuse flags, and a condition variable wakes threads waiting for
 * requests, a closed listener or the stop. The script runs outside the mutex, so it may call
 * requests().
 */
#include "peers/scripted_modbus_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace fieldpoll::test {

struct scripted_modbus_server::connection {
  int Fd = -1;
  // Position in peers_, not in connections_, so it stays valid when other connections are erased.
  std::size_t Index = 0;
  // Bytes received but not yet cut into a frame; a partial frame waits here for the next recv.
  std::vector<std::uint8_t> Pending;
};

namespace {

std::string text_of(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(v6.sin6_port));
  }
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
  inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(v4.sin_port));
}

}  // namespace

scripted_modbus_server::scripted_modbus_server(script answer, const std::string& bind_address)
    : answer_(std::move(answer)), bind_address_(bind_address) {
  // Large enough for either address family. The port stays zero, which lets the system choose one.
  sockaddr_storage a{};
  socklen_t size = 0;
  if (bind_address == "::1") {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(a);
    v6.sin6_family = AF_INET6;
    v6.sin6_addr = in6addr_loopback;
    size = sizeof v6;
  } else {
    auto& v4 = reinterpret_cast<sockaddr_in&>(a);
    v4.sin_family = AF_INET;
    inet_pton(AF_INET, bind_address.c_str(), &v4.sin_addr);
    size = sizeof v4;
  }
  listen_fd_ = socket(a.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), size) != 0 ||
      listen(listen_fd_, 16) != 0) {
    throw std::runtime_error("scripted server cannot listen: " + std::string(strerror(errno)));
  }
  // Reads back the chosen port, so that port() is right as soon as the constructor returns.
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &size);
  port_ = ntohs(a.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(a).sin6_port
                                        : reinterpret_cast<sockaddr_in&>(a).sin_port);
  wake_fd_ = eventfd(0, EFD_CLOEXEC);
  thread_ = std::thread([this] { run(); });
}

scripted_modbus_server::~scripted_modbus_server() {
  {
    // The thread may be waiting in pause or in poll: the flag with the notification ends the
    // first, the eventfd the second.
    std::lock_guard guard(lock_);
    stopping_ = true;
  }
  changed_.notify_all();
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
  thread_.join();
  // The thread has ended, so connections_ can be used without the lock.
  for (auto& c : connections_) {
    if (c.Fd >= 0) close(c.Fd);
  }
  if (listen_fd_ >= 0) close(listen_fd_);
  close(wake_fd_);
}

std::string scripted_modbus_server::address() const {
  return (bind_address_ == "::1" ? "[::1]" : bind_address_) + ":" + std::to_string(port_);
}

std::vector<scripted_modbus_server::request> scripted_modbus_server::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::size_t scripted_modbus_server::connection_count() const {
  std::lock_guard guard(lock_);
  return peers_.size();
}

std::string scripted_modbus_server::peer_address(std::size_t index) const {
  std::lock_guard guard(lock_);
  return index < peers_.size() ? peers_[index] : "";
}

bool scripted_modbus_server::wait_for_requests(std::size_t count,
                                               std::chrono::milliseconds limit) const {
  std::unique_lock guard(lock_);
  // The condition is tested before waiting, so requests already recorded give true at once, even
  // with a limit of zero.
  return changed_.wait_for(guard, limit, [&] { return requests_.size() >= count; });
}

// The server's thread closes the listener, so this sets the flag, wakes poll and waits for the
// result. It must not be called from the script while the listener is open, because the thread
// would then wait for itself.
void scripted_modbus_server::refuse_new_connections() {
  std::unique_lock guard(lock_);
  refuse_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
  changed_.wait(guard, [&] { return listen_fd_ < 0; });
}

bool scripted_modbus_server::pause(std::chrono::milliseconds d) {
  std::unique_lock guard(lock_);
  // Waiting on the condition variable instead of sleeping lets the destructor cut a scripted delay
  // short.
  return !changed_.wait_for(guard, d, [&] { return stopping_; });
}

void scripted_modbus_server::run() {
  for (;;) {
    std::vector<pollfd> fds{{wake_fd_, POLLIN, 0}};
    {
      std::lock_guard guard(lock_);
      // A wakeup written between this check and the poll is not lost, since the eventfd stays
      // readable until it is read.
      if (stopping_) return;
      if (refuse_ && listen_fd_ >= 0) {
        close(listen_fd_);
        listen_fd_ = -1;
        changed_.notify_all();
      }
    }
    if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
    // 2 while the listener is polled, 1 once it is closed.
    const std::size_t first_connection = fds.size();
    for (auto& c : connections_) fds.push_back({c.Fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) {
      std::uint64_t count = 0;
      // Reading resets the counter, without which poll would return at once forever. Connections
      // that were ready too are reported again by the next poll.
      [[maybe_unused]] auto n = read(wake_fd_, &count, sizeof count);
      continue;
    }
    if (first_connection == 2 && fds[1].revents != 0) {
      sockaddr_storage peer{};
      socklen_t size = sizeof peer;
      const int fd = accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard guard(lock_);
        // The size is taken before the address is added, so Index matches the entry that the next
        // line creates.
        connections_.push_back(connection{fd, peers_.size(), {}});
        peers_.push_back(text_of(peer));
        changed_.notify_all();
      }
    }
    for (std::size_t i = first_connection; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      auto it = std::find_if(connections_.begin(), connections_.end(),
                             [&](const connection& c) { return c.Fd == fds[i].fd; });
      if (it != connections_.end()) serve(*it);
    }
    // Removed only after the pass, because serve works on a reference into this vector.
    std::erase_if(connections_, [](const connection& c) { return c.Fd < 0; });
  }
}

void scripted_modbus_server::serve(connection& c) {
  std::uint8_t bytes[512];
  const ssize_t n = recv(c.Fd, bytes, sizeof bytes, 0);
  if (n <= 0) {
    close(c.Fd);
    c.Fd = -1;
    return;
  }
  c.Pending.insert(c.Pending.end(), bytes, bytes + n);
  while (c.Fd >= 0 && c.Pending.size() >= modbus::header_size) {
    const auto header = modbus::decode_header(c.Pending);
    // Length counts the unit identifier, which the header size already covers, hence the minus 1:
    // a read request with Length 6 has 5 bytes after its header. The max keeps a Length of 0 from
    // wrapping below zero.
    const std::size_t size = modbus::header_size + std::max<std::size_t>(header.Length, 1) - 1;
    if (c.Pending.size() < size) return;
    request r;
    r.Connection = c.Index;
    r.Frame.assign(c.Pending.begin(), c.Pending.begin() + static_cast<std::ptrdiff_t>(size));
    r.Header = header;
    c.Pending.erase(c.Pending.begin(), c.Pending.begin() + static_cast<std::ptrdiff_t>(size));
    // A frame that ends with its header has no function code; it still reaches the script, with
    // FunctionCode 0 and no Read.
    if (size > modbus::header_size) {
      const auto pdu = modbus::split_pdu(r.Frame);
      r.FunctionCode = pdu.FunctionCode;
      if (pdu.FunctionCode == modbus::read_holding_registers) r.Read = modbus::decode_read_request(pdu.Data);
    }
    // Recorded once the script has seen it, so that a waiter finds the script's own
    // bookkeeping done too.
    const reply answer = answer_(r);
    {
      std::lock_guard guard(lock_);
      requests_.push_back(r);
    }
    changed_.notify_all();
    for (const chunk& part : answer.Chunks) {
      // When the server is stopping, the connection is left open here and the destructor closes
      // it.
      if (part.Delay.count() > 0 && !pause(part.Delay)) return;
      // A failed send skips the remaining chunks, but Then is still applied.
      if (send(c.Fd, part.Bytes.data(), part.Bytes.size(), MSG_NOSIGNAL) < 0) break;
    }
    if (answer.Then == after::reset) {
      const linger abort_now{1, 0};
      setsockopt(c.Fd, SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now);
    }
    if (answer.Then != after::stay_open) {
      close(c.Fd);
      // Also ends the loop, so frames still pending on this connection go unanswered.
      c.Fd = -1;
    }
  }
}

std::uint16_t register_value(std::uint16_t address) {
  // Neighbouring addresses differ by 7, so an answer shifted by one register shows. Address 2
  // gives 0x1234 + 14 = 0x1242; sums above 0xffff wrap.
  return static_cast<std::uint16_t>(address * 7u + 0x1234u);
}

std::vector<std::uint8_t> frame_to(const scripted_modbus_server::request& r,
                                   std::uint8_t function_code, std::vector<std::uint8_t> data,
                                   const frame_overrides& o) {
  modbus::mbap_header h = r.Header;
  if (o.TransactionId) h.TransactionId = *o.TransactionId;
  if (o.ProtocolId) h.ProtocolId = *o.ProtocolId;
  if (o.UnitId) h.UnitId = *o.UnitId;
  return modbus::encode_frame(h, function_code, data);
}

std::vector<std::uint8_t> normal_frame(const scripted_modbus_server::request& r,
                                       const frame_overrides& o) {
  const auto read = r.Read.value_or(modbus::read_request{});
  // The byte count comes first, then each register with its high byte first: two registers from
  // address 0 give 04 12 34 12 3b. The protocol's limit of 125 registers makes 250, which fits the
  // one byte.
  std::vector<std::uint8_t> data{static_cast<std::uint8_t>(2 * read.Quantity)};
  for (std::uint32_t i = 0; i < read.Quantity; ++i) {
    const std::uint16_t v = register_value(static_cast<std::uint16_t>(read.Address + i));
    data.push_back(static_cast<std::uint8_t>(v >> 8));
    data.push_back(static_cast<std::uint8_t>(v & 0xff));
  }
  return frame_to(r, modbus::read_holding_registers, std::move(data), o);
}

scripted_modbus_server::reply normal_reply(const scripted_modbus_server::request& r) {
  return {{{normal_frame(r)}}};
}

scripted_modbus_server::reply exception_reply(const scripted_modbus_server::request& r,
                                              std::uint8_t code, std::uint8_t unit) {
  // 0x83 is the read function 0x03 with the high bit set, which marks an exception. The unit
  // argument replaces the request's own identifier, even when left at its default.
  return {{{frame_to(r, 0x83, {code}, {.UnitId = unit})}}};
}

scripted_modbus_server::reply bytes_reply(std::vector<std::uint8_t> bytes,
                                          scripted_modbus_server::after then) {
  return {{{std::move(bytes)}}, then};
}

}  // namespace fieldpoll::test
