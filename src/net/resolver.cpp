#include "net/resolver.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "net/net_errors.h"

namespace fieldpoll::net {

namespace {

// One asynchronous lookup. Its memory must outlive the resolver's work on it.
struct lookup {
  std::string Name;
  std::string Service;
  addrinfo Hints{};
  gaicb Request{};
};

// Lookups given up at their deadline but still running inside the resolver: kept
// until the resolver is done with them, then freed by a later call. Never destroyed,
// since the resolver may still write into them while the process exits.
std::mutex abandoned_lock;
auto& abandoned = *new std::vector<std::unique_ptr<lookup>>;

void free_finished_abandoned() {
  std::lock_guard guard(abandoned_lock);
  std::erase_if(abandoned, [](const std::unique_ptr<lookup>& l) {
    if (gai_error(&l->Request) == EAI_INPROGRESS) return false;
    if (l->Request.ar_result != nullptr) freeaddrinfo(l->Request.ar_result);
    return true;
  });
}

void abandon(std::unique_ptr<lookup> l) {
  if (gai_cancel(&l->Request) != EAI_NOTCANCELED) {
    if (gai_error(&l->Request) != EAI_INPROGRESS) {
      if (l->Request.ar_result != nullptr) freeaddrinfo(l->Request.ar_result);
      return;
    }
  }
  std::lock_guard guard(abandoned_lock);
  abandoned.push_back(std::move(l));
}

std::string lower_first(const char* text) {
  std::string s(text);
  if (!s.empty() && s[0] >= 'A' && s[0] <= 'Z') s[0] = static_cast<char>(s[0] - 'A' + 'a');
  return s;
}

error lookup_error(const std::string& host, std::string_view reason, error_kind kind) {
  return error("lookup " + host + ": " + std::string(reason), kind);
}

error lookup_failure(const std::string& host, int code, int saved_errno) {
  switch (code) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return lookup_error(host, "no such host", error_kind::name_not_found);
    case EAI_AGAIN:  // no name server answered in time
      return lookup_error(host, lower_first(gai_strerror(code)), error_kind::timed_out);
    case EAI_SYSTEM: return lookup_error(host, errno_text(saved_errno), errno_kind(saved_errno));
    default: return lookup_error(host, lower_first(gai_strerror(code)), error_kind::other);
  }
}

std::vector<socket_address> collect(const addrinfo* list) {
  std::vector<socket_address> out;
  for (const addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    socket_address s;
    std::memcpy(&s.Storage, a->ai_addr, a->ai_addrlen);
    s.Size = a->ai_addrlen;
    out.push_back(s);
  }
  return out;
}

addrinfo tcp_hints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = flags;
  return hints;
}

}  // namespace

result<std::vector<socket_address>> resolve_tcp(const std::string& host, std::uint16_t port,
                                                clock::time_point deadline) {
  free_finished_abandoned();
  const std::string service = std::to_string(port);
  const char* name = host.empty() ? nullptr : host.c_str();

  // An IP literal needs no resolver, and so no wait.
  addrinfo hints = tcp_hints(AI_NUMERICHOST | AI_NUMERICSERV);
  addrinfo* list = nullptr;
  int code = getaddrinfo(name, service.c_str(), &hints, &list);
  if (code == 0) {
    auto out = collect(list);
    freeaddrinfo(list);
    return out;
  }
  if (code != EAI_NONAME) return lookup_failure(host, code, errno);

  auto l = std::make_unique<lookup>();
  l->Name = host;
  l->Service = service;
  l->Hints = tcp_hints(AI_NUMERICSERV);
  l->Request.ar_name = l->Name.c_str();
  l->Request.ar_service = l->Service.c_str();
  l->Request.ar_request = &l->Hints;
  gaicb* requests[1] = {&l->Request};
  code = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr);
  if (code != 0) return lookup_failure(host, code, errno);

  for (;;) {
    code = gai_error(&l->Request);
    if (code != EAI_INPROGRESS) break;
    const auto left = deadline - clock::now();
    if (left <= clock::duration::zero()) {
      abandon(std::move(l));
      return lookup_error(host, "i/o timeout", error_kind::timed_out);
    }
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec wait{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
    const gaicb* waiting[1] = {&l->Request};
    gai_suspend(waiting, 1, &wait);  // returns on completion, time-out or signal alike
  }
  const int saved_errno = errno;
  if (code != 0) return lookup_failure(host, code, saved_errno);
  auto out = collect(l->Request.ar_result);
  freeaddrinfo(l->Request.ar_result);
  if (out.empty()) return lookup_error(host, "no such host", error_kind::name_not_found);
  return out;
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
    if (IN6_IS_ADDR_V4MAPPED(&v6->sin6_addr)) {
      inet_ntop(AF_INET, &v6->sin6_addr.s6_addr[12], text, sizeof text);
      return std::string(text) + ":" + port;
    }
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    std::string host(text);
    if (v6->sin6_scope_id != 0) {
      char zone[IF_NAMESIZE] = {};
      host += '%';
      host += if_indextoname(v6->sin6_scope_id, zone) != nullptr ? std::string(zone)
                                                                  : std::to_string(v6->sin6_scope_id);
    }
    return "[" + host + "]:" + port;
  }
  return "?";
}

}  // namespace fieldpoll::net
