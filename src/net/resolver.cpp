#include "net/resolver.h"

#include <ares.h>
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/read_file.h"
#include "net/descriptor_limit.h"
#include "net/name_server_timing.h"
#include "net/net_errors.h"

namespace fieldpoll::net {

namespace {

constexpr std::size_t resolv_conf_limit = 64 * 1024;
// How often a waiting lookup lets c-ares check its time-outs and retries: at most a quarter
// second late against name server time-outs of a second or more. Not ares_timeout(), whose
// struct timeval is the library's own: a 32-bit build with a 64-bit time_t (armhf) would
// read a library's 32-bit one as a wait of millions of years.
constexpr auto retry_check = std::chrono::milliseconds(250);

error lookup_error(const std::string& host, std::string_view reason, error_kind kind) {
  return error("lookup " + host + ": " + std::string(reason), kind);
}

std::string lower_first(const char* text) {
  std::string s(text);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

bool fits(std::size_t size) { return size <= sizeof(sockaddr_storage); }

socket_address copy_address(const sockaddr* address, std::size_t size) {
  socket_address s;
  std::memcpy(&s.Storage, address, size);
  s.Size = static_cast<socklen_t>(size);
  return s;
}

addrinfo numeric_hints() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  return hints;
}

// An IP literal (or the empty host, this machine's loopback addresses): converted at
// once, with no file read and no name server asked. Nothing when `host` is a name.
std::optional<result<std::vector<socket_address>>> convert_literal(const std::string& host,
                                                                   const std::string& service) {
  const addrinfo hints = numeric_hints();
  addrinfo* list = nullptr;
  const int code = getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &list);
  if (code == EAI_NONAME) return std::nullopt;
  if (code != 0) return lookup_error(host, lower_first(gai_strerror(code)), error_kind::other);
  std::vector<socket_address> out;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (fits(a->ai_addrlen)) out.push_back(copy_address(a->ai_addr, a->ai_addrlen));
  }
  freeaddrinfo(list);
  return out;
}

// The reasons of a failed lookup as the log has always shown them: the name has no
// address, or no name server gave an answer that could be used.
error lookup_failure(const std::string& host, int status) {
  switch (status) {
    case ARES_ENOTFOUND:
    case ARES_ENODATA:
    case ARES_ENONAME:
    case ARES_EBADNAME: return lookup_error(host, "no such host", error_kind::name_not_found);
    case ARES_ETIMEOUT: return lookup_error(host, "i/o timeout", error_kind::timed_out);
    case ARES_ESERVFAIL:
    case ARES_EREFUSED:
    case ARES_ECONNREFUSED:
    case ARES_EFORMERR:
    case ARES_ENOTIMP:
    case ARES_EBADRESP:
    case ARES_EOF: return lookup_error(host, "temporary failure in name resolution", error_kind::other);
    case ARES_ENOMEM: return lookup_error(host, errno_text(ENOMEM), error_kind::other);
    default: return lookup_error(host, lower_first(ares_strerror(status)), error_kind::other);
  }
}

// What one lookup's callback leaves behind.
struct lookup_state {
  bool Done = false;
  int Status = ARES_SUCCESS;
  bool OutOfDescriptors = false;  // a name server socket fell in the reserve
  std::vector<socket_address> Addresses;
};

void take_answer(void* arg, int status, int /*timeouts*/, ares_addrinfo* answer) {
  auto& state = *static_cast<lookup_state*>(arg);
  state.Done = true;
  state.Status = status;
  if (answer == nullptr) return;
  for (const ares_addrinfo_node* n = answer->nodes; n != nullptr; n = n->ai_next) {
    if (fits(n->ai_addrlen)) state.Addresses.push_back(copy_address(n->ai_addr, n->ai_addrlen));
  }
  ares_freeaddrinfo(answer);
}

// A name server's socket counts as a device's: one in the reserve kept for the store
// and the process is refused, as a device's own socket would be.
int refuse_reserved_descriptor(ares_socket_t fd, int /*type*/, void* arg) {
  if (fits_device_share(fd)) return 0;
  static_cast<lookup_state*>(arg)->OutOfDescriptors = true;
  return -1;
}

// The channel of one lookup: its own configuration read, its own sockets, all closed
// when the lookup ends or is given up.
class channel {
 public:
  explicit channel(const name_server_timing& timing) {
    ares_options options{};
    options.timeout = static_cast<int>(timing.Timeout.count());
    options.tries = timing.Attempts;
    status_ = ares_init_options(&channel_, &options, ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES);
  }
  ~channel() {
    if (status_ == ARES_SUCCESS) ares_destroy(channel_);
  }
  channel(const channel&) = delete;
  channel& operator=(const channel&) = delete;
  int status() const { return status_; }
  ares_channel get() const { return channel_; }

 private:
  ares_channel channel_ = nullptr;
  int status_ = ARES_ENOTINITIALIZED;
};

// resolv.conf's time-out and attempts, read anew for every lookup as c-ares reads the rest.
name_server_timing system_timing() {
  auto text = read_whole_file("/etc/resolv.conf", resolv_conf_limit);
  const char* variable = std::getenv("RES_OPTIONS");
  return parse_name_server_timing(text ? std::string_view(text.value()) : std::string_view(),
                                  variable != nullptr ? variable : "");
}

int library_status() {
  static const int status = ares_library_init(ARES_LIB_INIT_ALL);
  return status;
}

// Waits for the channel's sockets for at most retry_check, never past `deadline`, and lets
// the channel act on what happened: answers, and its own time-outs and retries. False when
// the wait itself failed.
bool serve_once(ares_channel ch, clock::time_point deadline) {
  ares_socket_t sockets[ARES_GETSOCK_MAXNUM];
  const int bits = ares_getsock(ch, sockets, ARES_GETSOCK_MAXNUM);
  pollfd waits[ARES_GETSOCK_MAXNUM];
  nfds_t count = 0;
  for (int i = 0; i < ARES_GETSOCK_MAXNUM; ++i) {
    const bool readable = ARES_GETSOCK_READABLE(bits, i) != 0;
    const bool writable = ARES_GETSOCK_WRITABLE(bits, i) != 0;
    if (!readable && !writable) break;
    waits[count++] = pollfd{sockets[i], static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0)), 0};
  }
  const auto wait_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::clamp<clock::duration>(deadline - clock::now(), clock::duration::zero(), retry_check))
                           .count();
  const timespec ts{static_cast<time_t>(wait_ns / 1'000'000'000), static_cast<long>(wait_ns % 1'000'000'000)};
  const int n = ppoll(waits, count, &ts, nullptr);
  if (n < 0) return errno == EINTR;
  if (n == 0) {
    ares_process_fd(ch, ARES_SOCKET_BAD, ARES_SOCKET_BAD);  // retries and time-outs
    return true;
  }
  for (nfds_t i = 0; i < count; ++i) {
    const short got = waits[i].revents;
    if (got == 0) continue;
    const bool read = (got & (POLLIN | POLLERR | POLLHUP)) != 0;
    const bool write = (got & (POLLOUT | POLLERR | POLLHUP)) != 0;
    ares_process_fd(ch, read ? waits[i].fd : ARES_SOCKET_BAD, write ? waits[i].fd : ARES_SOCKET_BAD);
  }
  return true;
}

// A name, from the hosts file or the name servers of resolv.conf, on this thread and a
// channel of its own, given up at `deadline`.
result<std::vector<socket_address>> look_up(const std::string& host, const std::string& service,
                                            clock::time_point deadline) {
  if (const int status = library_status(); status != ARES_SUCCESS) return lookup_failure(host, status);
  lookup_state state;  // outlives the channel, whose end may still call take_answer
  channel ch(system_timing());
  if (ch.status() != ARES_SUCCESS) return lookup_failure(host, ch.status());
  ares_set_socket_callback(ch.get(), refuse_reserved_descriptor, &state);
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = ARES_AI_NUMERICSERV;
  ares_getaddrinfo(ch.get(), host.c_str(), service.c_str(), &hints, take_answer, &state);
  while (!state.Done) {
    if (clock::now() >= deadline) return lookup_error(host, "i/o timeout", error_kind::timed_out);
    if (!serve_once(ch.get(), deadline)) {
      const int err = errno;
      return lookup_error(host, syscall_cause("poll", err), errno_kind(err));
    }
  }
  if (state.OutOfDescriptors && state.Status != ARES_SUCCESS) {
    return lookup_error(host, syscall_cause("socket", EMFILE), error_kind::other);
  }
  if (state.Status != ARES_SUCCESS) return lookup_failure(host, state.Status);
  if (state.Addresses.empty()) return lookup_error(host, "no such host", error_kind::name_not_found);
  return std::move(state.Addresses);
}

}  // namespace

result<std::vector<socket_address>> resolve_tcp(const std::string& host, std::uint16_t port,
                                                clock::time_point deadline) {
  const std::string service = std::to_string(port);
  if (auto literal = convert_literal(host, service)) return std::move(*literal);
  return look_up(host, service, deadline);
}

std::string address_text(const sockaddr* address) {
  char text[INET6_ADDRSTRLEN + IF_NAMESIZE + 2] = {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    const std::string port = std::to_string(ntohs(v6->sin6_port));
    // An IPv4 address mapped into IPv6 sits in the last 4 of 16 bytes and is shown in plain IPv4
    // form, without brackets.
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
      return std::string(text) + ":" + port;
    }
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    std::string host(text);
    if (v6->sin6_scope_id != 0) {
      char zone[IF_NAMESIZE] = {};
      host += '%';
      // The zone is the interface name, as in "fe80::1%eth0", or the numeric index when no
      // interface has that index.
      host += if_indextoname(v6->sin6_scope_id, zone) != nullptr ? std::string(zone)
                                                                  : std::to_string(v6->sin6_scope_id);
    }
    return "[" + host + "]:" + port;
  }
  return "?";
}

}  // namespace fieldpoll::net
