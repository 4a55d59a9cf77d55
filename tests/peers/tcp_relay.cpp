/*
 * Forwards bytes between local clients and an upstream port on one background thread, and lets a
 * test change how connections are treated meanwhile. Each accepted client becomes a link, with an
 * upstream socket in forward mode and without one otherwise, in which case its bytes are read and
 * dropped. set_mode passes the new mode to the thread through a pipe and a generation counter and
 * returns once it is applied, which resets the existing links. In down mode the listener is closed
 * while its port stays bound.
 */
#include "peers/tcp_relay.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "support/loopback.h"

namespace fieldpoll::test {
namespace {

// Accepts -1, since a link outside forward mode has no upstream socket.
void reset_close(int fd) {
  if (fd < 0) return;
  const linger abort_now{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_now, sizeof abort_now);
  ::close(fd);
}

// send may take only part of the data, so this repeats until all is out; false means that the
// connection failed.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

tcp_relay::tcp_relay(int upstream_port) : upstream_port_(upstream_port) {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  open_listener();
  thread_ = std::thread([this] { run(); });
}

tcp_relay::~tcp_relay() {
  // Set before the byte is written, so the woken thread finds it when it returns to its loop
  // condition.
  stopping_ = true;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], "x", 1);
  thread_.join();
  // After the join no other thread uses the descriptors, so they can be closed here.
  drop_links();
  if (listener_ >= 0) ::close(listener_);
  if (held_ >= 0) ::close(held_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

int tcp_relay::bind_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Without this option, binding the port again could fail while old connections on it are still
  // in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in a = loopback_address(port_);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    throw std::runtime_error("relay cannot bind its port");
  }
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // Kept so that the next call asks for the same port and clients find the relay again after down
  // mode. The socket does not listen yet, so connecting to it is refused.
  port_ = ntohs(a.sin_port);
  return fd;
}

void tcp_relay::open_listener() {
  // While down the port was held by a bound socket, so no other test could take it.
  const int fd = held_ >= 0 ? std::exchange(held_, -1) : bind_port();
  if (::listen(fd, 16) != 0) {
    ::close(fd);
    throw std::runtime_error("relay cannot listen");
  }
  listener_ = fd;
}

void tcp_relay::drop_links() {
  for (link& l : links_) {
    reset_close(l.Client);
    reset_close(l.Upstream);
  }
  links_.clear();
}

void tcp_relay::set_mode(mode m) {
  // The relay's thread alone touches descriptors: hand the switch over and wait for it.
  std::unique_lock hold(lock_);
  wanted_ = m;
  // Counting switches instead of comparing modes makes a switch to the current mode drop the links
  // too.
  ++wanted_generation_;
  [[maybe_unused]] const ssize_t n = ::write(wake_[1], "m", 1);
  // The wait releases the lock, which run needs in order to apply the switch.
  switched_.wait(hold, [this] { return applied_generation_ == wanted_generation_; });
}

void tcp_relay::run() {
  char buf[16384];
  while (!stopping_) {
    std::vector<pollfd> fds;
    fds.push_back({wake_[0], POLLIN, 0});
    if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
    const std::size_t first_link = fds.size();
    for (const link& l : links_) {
      fds.push_back({l.Client, POLLIN, 0});
      // The serving loop below steps over this entry under the same condition; if the two
      // differed, links would be given each other's events.
      if (l.Upstream >= 0) fds.push_back({l.Upstream, POLLIN, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) {
      char drain[16];
      // One read may take the bytes of several wakeups; the generations tell whether a switch is
      // due.
      [[maybe_unused]] const ssize_t n = ::read(wake_[0], drain, sizeof drain);
      std::lock_guard hold(lock_);
      if (applied_generation_ != wanted_generation_) {
        drop_links();
        mode_ = wanted_;
        if (mode_ == mode::down && listener_ >= 0) {
          ::close(listener_);
          listener_ = -1;
          // The listener must be closed first, because this binds the same port.
          held_ = bind_port();
        } else if (mode_ != mode::down && listener_ < 0) {
          open_listener();
        }
        applied_generation_ = wanted_generation_;
        switched_.notify_all();
      }
      continue;  // descriptors may have changed: poll again
    }
    // Counted before the accept, since a link added below has no entry in fds.
    const std::size_t polled_links = links_.size();
    if (listener_ >= 0 && fds[1].revents != 0) {
      const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        ++accepted_;
        link l{client, -1};
        if (mode_ == mode::forward) {
          l.Upstream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
          const sockaddr_in a = loopback_address(upstream_port_);
          // The client's own connect has already succeeded, so it sees a failed upstream as a
          // reset. The continue skips the other links for this pass; their events come back with
          // the next poll.
          if (::connect(l.Upstream, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
            reset_close(l.Upstream);
            reset_close(client);
            continue;
          }
        }
        links_.push_back(l);
      }
    }
    // Serve the links that have something to say; a closed side ends its link.
    std::size_t at = first_link;
    // Starts with a link accepted in this pass, which has no poll results and is carried over
    // unserved.
    std::vector<link> kept(links_.begin() + static_cast<std::ptrdiff_t>(polled_links), links_.end());
    for (std::size_t i = 0; i < polled_links; ++i) {
      link& l = links_[i];
      const short from_client = fds[at++].revents;
      const short from_upstream = l.Upstream >= 0 ? fds[at++].revents : 0;
      bool alive = true;
      if (from_client != 0) {
        const ssize_t n = ::recv(l.Client, buf, sizeof buf, 0);
        if (n <= 0) {
          alive = false;
        } else if (l.Upstream >= 0) {
          alive = write_all(l.Upstream, buf, static_cast<std::size_t>(n));
        }
      }
      if (alive && from_upstream != 0) {
        const ssize_t n = ::recv(l.Upstream, buf, sizeof buf, 0);
        if (n <= 0) {
          alive = false;
        } else {
          // Only data towards the client is delayed, but the sleep is on the relay's one thread
          // and holds up the other links too.
          if (delay_ms_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
          alive = write_all(l.Client, buf, static_cast<std::size_t>(n));
        }
      }
      if (alive) {
        kept.push_back(l);
      } else {
        ::close(l.Client);
        if (l.Upstream >= 0) ::close(l.Upstream);
      }
    }
    links_ = std::move(kept);
  }
}

}  // namespace fieldpoll::test
