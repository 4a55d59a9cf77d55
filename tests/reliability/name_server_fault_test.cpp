// Lookups against name servers that stay silent, refuse or answer that a name does not
// exist, and against a hosts file: the error texts and kinds a device's connect reports.
// Each case runs in a child process with a mount and a network namespace of its own, in
// which the test's resolv.conf and hosts file are bound over /etc's and a name server
// of the test's own listens on 127.0.0.1:53.
#include <gtest/gtest.h>

#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "net/resolver.h"
#include "support/skip.h"
#include "support/temp_dir.h"

namespace fieldpoll::test {
namespace {

using namespace std::chrono_literals;
using net::clock;

constexpr int cannot_isolate = 77;  // the child's exit status when no namespace could be made

// A UDP socket on port 53 of `address` (host order); -1 when it cannot be had.
int bind_port_53(std::uint32_t address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(53);
  a.sin_addr.s_addr = htonl(address);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

constexpr std::uint32_t answering_server = 0x7f000001;  // 127.0.0.1
constexpr std::uint32_t silent_server = 0x7f000003;     // 127.0.0.3: takes queries, never answers

// Answers a query for a name whose first label begins with "none" with "no such name"
// (NXDOMAIN) and leaves every other query unanswered.
class name_server {
 public:
  name_server() : fd_(bind_port_53(answering_server)) {
    bound_ = fd_ >= 0;
    if (bound_) thread_ = std::thread([this] { serve(); });
  }
  ~name_server() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool bound() const { return bound_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      std::uint8_t query[512];
      sockaddr_in from{};
      socklen_t size = sizeof from;
      const ssize_t n = ::recvfrom(fd_, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &size);
      if (n < 17 || std::memcmp(query + 13, "none", 4) != 0) continue;
      query[2] = static_cast<std::uint8_t>(query[2] | 0x80);  // a response
      query[3] = static_cast<std::uint8_t>(0x80 | 3);         // recursion available, NXDOMAIN
      ::sendto(fd_, query, static_cast<std::size_t>(n), 0, reinterpret_cast<const sockaddr*>(&from), size);
    }
  }

  int fd_;
  bool bound_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

bool loopback_up() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ifreq r{};
  std::strncpy(r.ifr_name, "lo", IFNAMSIZ - 1);
  const bool up =
      fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &r) == 0 && (r.ifr_flags |= IFF_UP, ::ioctl(fd, SIOCSIFFLAGS, &r) == 0);
  if (fd >= 0) ::close(fd);
  return up;
}

struct lookup_case {
  const char* Name;
  std::string ResolvConf;
  std::string Host;
  std::chrono::milliseconds Limit;
  std::string Result;  // the error text, or the first address
  error_kind Kind;     // other for a success
};

// What the child reports of one lookup: its result text, kind and time in milliseconds.
struct outcome {
  std::string Result;
  int Kind = 0;
  long long Ms = 0;
};

// Runs `body` in a child process with mount and network namespaces of its own, loopback
// up, `resolv_conf` and `hosts` bound over /etc's, and the name servers above listening;
// what `body` returns, or nothing when the child could not be set up so.
std::optional<std::string> run_isolated(const temp_dir& dir, const std::string& resolv_conf_text,
                                        const std::string& hosts_text, const std::function<std::string()>& body) {
  const std::string resolv_conf = dir.write("resolv.conf", resolv_conf_text);
  const std::string hosts = dir.write("hosts", hosts_text);
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(resolv_conf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 || !loopback_up()) {
      ::_exit(cannot_isolate);
    }
    std::string report;
    {
      name_server server;
      const int silent = bind_port_53(silent_server);
      if (!server.bound() || silent < 0) ::_exit(cannot_isolate);
      report = body();
    }
    const bool written = ::write(out[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(written ? 0 : 1);
  }
  ::close(out[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) == cannot_isolate) return std::nullopt;
  return text;
}

constexpr int cannot_run = -1;

outcome look_up_in_child(const lookup_case& c, const temp_dir& dir) {
  const auto text = run_isolated(dir, c.ResolvConf, "127.0.0.1 localhost\n192.0.2.7 meter7\n", [&c] {
    const auto start = clock::now();
    auto got = net::resolve_tcp(c.Host, 502, start + c.Limit);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
    return (got ? net::address_text(got.value()[0].get()) : got.failure().text()) + '\n' +
           std::to_string(got ? 0 : static_cast<int>(got.failure().kind())) + '\n' + std::to_string(ms) + '\n';
  });
  if (!text) return {"", cannot_isolate, 0};
  const auto first = text->find('\n');
  const auto second = text->find('\n', first + 1);
  if (first == std::string::npos || second == std::string::npos) return {"no report: " + *text, cannot_run, 0};
  return {text->substr(0, first), std::stoi(text->substr(first + 1, second - first - 1)),
          std::stoll(text->substr(second + 1))};
}

TEST(NameServerFaults, LookupsEndWithTheirTextsAndKinds) {
  if (::geteuid() != 0) FIELDPOLL_SKIP_UNLESS_REQUIRED("needs root for mount and network namespaces");
  const std::string ours = "nameserver 127.0.0.1\n";
  const lookup_case cases[] = {
      {"silent server, the deadline first", ours, "hang.example", 300ms, "lookup hang.example: i/o timeout",
       error_kind::timed_out},
      {"silent server, its own time-out first", ours + "options timeout:1 attempts:1\n", "hang.example", 5000ms,
       "lookup hang.example: i/o timeout", error_kind::timed_out},
      {"refusing server", "nameserver 127.0.0.2\n", "hang.example", 5000ms,
       "lookup hang.example: temporary failure in name resolution", error_kind::other},
      {"no such name", ours, "none.example", 5000ms, "lookup none.example: no such host", error_kind::name_not_found},
      {"first server silent, the second asked after its time-out",
       "nameserver 127.0.0.3\nnameserver 127.0.0.1\noptions timeout:1\n", "none.example", 5000ms,
       "lookup none.example: no such host", error_kind::name_not_found},
      {"hosts file, server silent", ours, "meter7", 5000ms, "192.0.2.7:502", error_kind::other},
  };
  temp_dir dir("lookups");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const outcome o = look_up_in_child(c, dir);
    if (o.Kind == cannot_isolate) FIELDPOLL_SKIP_UNLESS_REQUIRED("cannot make mount and network namespaces here");
    EXPECT_EQ(o.Result, c.Result);
    EXPECT_EQ(o.Kind, c.Result.starts_with("lookup") ? static_cast<int>(c.Kind) : 0);
    // Given up at the deadline, not before and not long after.
    if (c.Limit < 1s) {
      EXPECT_GE(o.Ms, c.Limit.count() - 10);
      EXPECT_LT(o.Ms, c.Limit.count() + 700);
    }
  }
}

// The addresses of a name come in the order glibc's getaddrinfo gives them (RFC 6724's),
// whatever order the hosts file has them in.
TEST(NameServerFaults, AddressesComeInTheSystemResolversOrder) {
  if (::geteuid() != 0) FIELDPOLL_SKIP_UNLESS_REQUIRED("needs root for mount and network namespaces");
  const char* names[] = {"localhost", "dual", "farv4", "multi"};
  const std::string hosts =
      "127.0.0.1 localhost\n::1 localhost\n127.0.0.1 dual\n::1 dual\n192.0.2.1 farv4\n2001:db8::1 farv4\n"
      "10.1.2.3 multi\n127.0.0.5 multi\n192.0.2.9 multi\n";
  temp_dir dir("lookups");
  const auto report = run_isolated(dir, "nameserver 127.0.0.3\n", hosts, [&names] {
    std::string lines;
    for (const char* name : names) {
      std::string ours, system;
      auto got = net::resolve_tcp(name, 502, clock::now() + 2s);
      if (got) {
        for (const auto& a : got.value()) ours += " " + net::address_text(a.get());
      } else {
        ours = " " + got.failure().text();
      }
      addrinfo hints{};
      hints.ai_family = AF_UNSPEC;
      hints.ai_socktype = SOCK_STREAM;
      hints.ai_protocol = IPPROTO_TCP;
      hints.ai_flags = AI_NUMERICSERV;
      addrinfo* list = nullptr;
      if (::getaddrinfo(name, "502", &hints, &list) == 0) {
        for (const addrinfo* a = list; a != nullptr; a = a->ai_next) system += " " + net::address_text(a->ai_addr);
        ::freeaddrinfo(list);
      }
      lines += std::string(name) + ":" + ours + " |" + system + "\n";
    }
    return lines;
  });
  if (!report) FIELDPOLL_SKIP_UNLESS_REQUIRED("cannot make mount and network namespaces here");
  std::istringstream in(*report);
  std::size_t checked = 0;
  for (std::string line; std::getline(in, line); ++checked) {
    const auto bar = line.find(" |");
    ASSERT_NE(bar, std::string::npos) << line;
    const auto colon = line.find(':');
    EXPECT_EQ(line.substr(colon + 1, bar - colon - 1), line.substr(bar + 2)) << line;
    EXPECT_GT(line.size(), bar + 2) << "the system's resolver found nothing: " << line;
  }
  EXPECT_EQ(checked, std::size(names));
}

}  // namespace
}  // namespace fieldpoll::test
