/*
 * Runs one poll loop on a background thread that accepts clients, gathers their bytes per
 * connection and pairs each request head with the next queued answer. Bytes go from recv in run
 * into a connection's buffer; serve cuts requests out of it, records them and sends the answer.
 * The test's thread meets the loop at the script, the recorded requests and the accept counter,
 * all under one mutex, while connection state belongs to the loop alone. The destructor ends the
 * loop through a pipe before it closes the descriptors.
 */
#include "peers/scripted_http_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "support/loopback.h"

namespace fieldpoll::test {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The sizes are compared first because this form of std::equal would otherwise read past the end
// of a shorter b.
bool same_fold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Parses a request head (without its final empty line) into `r`.
void parse_head(std::string_view head, recorded_request& r) {
  std::size_t at = 0;
  bool first = true;
  // A head without CRLF still yields one line: the end falls on head.size() and the next start
  // lies beyond it, which ends the loop.
  while (at <= head.size()) {
    std::size_t end = head.find("\r\n", at);
    if (end == std::string_view::npos) end = head.size();
    const std::string_view line = head.substr(at, end - at);
    at = end + 2;
    if (first) {
      first = false;
      // The first and last spaces bound the target: "GET /a HTTP/1.1" gives a = 3, b = 6 and a
      // target of two characters. With fewer than two spaces only Method is set.
      const std::size_t a = line.find(' ');
      const std::size_t b = line.rfind(' ');
      r.Method = line.substr(0, a);
      if (a != std::string_view::npos && b > a) {
        r.Target = line.substr(a + 1, b - a - 1);
        r.Version = line.substr(b + 1);
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    r.Headers.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
}

void reset_and_close(int fd) {
  // A linger time of zero makes close discard unsent data and send RST instead of FIN.
  const linger hard{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  ::close(fd);
}

}  // namespace

std::string recorded_request::header(std::string_view name) const {
  for (const auto& [key, value] : Headers) {
    if (same_fold(key, name)) return value;
  }
  return {};
}

bool recorded_request::has_header(std::string_view name) const {
  return std::any_of(Headers.begin(), Headers.end(), [&](const auto& h) { return same_fold(h.first, name); });
}

scripted_answer scripted_answer::with(std::string_view status_line,
                                      const std::vector<std::pair<std::string, std::string>>& headers,
                                      std::string_view body) {
  std::string raw = "HTTP/1.1 " + std::string(status_line) + "\r\n";
  for (const auto& [name, value] : headers) raw += name + ": " + value + "\r\n";
  raw += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
  raw += body;
  return raw_answer(std::move(raw));
}

scripted_answer scripted_answer::raw_answer(std::string bytes, bool close) {
  scripted_answer a;
  a.Raw = std::move(bytes);
  a.Close = close;
  return a;
}

scripted_answer scripted_answer::silent() {
  scripted_answer a;
  a.Kind = kind::silence;
  return a;
}

scripted_answer scripted_answer::resetting() {
  scripted_answer a;
  a.Kind = kind::reset;
  return a;
}

struct scripted_http_server::connection {
  int fd = -1;
  int id = 0;
  std::string in;
  // Set after a request meets a silence answer; from then on run reads and discards what arrives.
  bool silent = false;
  // While set, the fields below describe a request whose body is still incomplete, and they must
  // survive between calls of serve.
  bool have_head = false;
  std::size_t body_at = 0;  // where the body starts in `in`
  std::size_t body_size = 0;
  recorded_request request;
  scripted_answer answer;
};

scripted_http_server::scripted_http_server() {
  const loopback_listener l = listen_on_loopback(64);
  listener_ = l.Fd;
  if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("scripted_http_server: cannot listen");
  port_ = l.Port;
  // Started last, because run polls the listener and the pipe from its first pass.
  thread_ = std::thread([this] { run(); });
}

scripted_http_server::~scripted_http_server() {
  // The byte ends a poll that has no timeout. Joining before the closes keeps the loop from using
  // descriptors that are gone.
  const char stop = 1;
  (void)!::write(wake_[1], &stop, 1);
  thread_.join();
  ::close(listener_);
  ::close(wake_[0]);
  ::close(wake_[1]);
}

std::string scripted_http_server::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void scripted_http_server::push(scripted_answer answer) {
  const std::lock_guard<std::mutex> hold(lock_);
  script_.push_back(std::move(answer));
}

// Returns a copy, so the caller can read it while the loop goes on recording.
std::vector<recorded_request> scripted_http_server::requests() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

int scripted_http_server::connections() const {
  const std::lock_guard<std::mutex> hold(lock_);
  return accepted_;
}

bool scripted_http_server::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  // The count is looked at every 5 ms, and only while the deadline lies ahead, so a limit of zero
  // gives false whatever is recorded.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      if (requests_.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void scripted_http_server::run() {
  std::vector<std::unique_ptr<connection>> open;
  for (;;) {
    // Entry 0 is the pipe, entry 1 the listener, and connection i sits at entry i + 2.
    std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
    for (const auto& c : open) fds.push_back({c->fd, POLLIN, 0});
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents != 0) break;
    if ((fds[1].revents & POLLIN) != 0) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        // A client that stops reading must not hold this thread for long.
        const timeval limit{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        auto c = std::make_unique<connection>();
        c->fd = fd;
        {
          const std::lock_guard<std::mutex> hold(lock_);
          c->id = ++accepted_;
        }
        open.push_back(std::move(c));
      }
    }
    // Bounded by fds, not by open: a connection accepted in this pass has no poll entry yet.
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0) continue;
      connection& c = *open[i - 2];
      char buffer[65536];
      const ssize_t got = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        ::close(c.fd);
        // Only marked here, so that the indexes of fds and open keep matching until the loop is
        // done.
        c.fd = -1;
        continue;
      }
      // The bytes had to be read even so, or poll would report them again at once on every pass.
      if (c.silent) continue;
      c.in.append(buffer, static_cast<std::size_t>(got));
      serve(c);
    }
    open.erase(std::remove_if(open.begin(), open.end(), [](const auto& c) { return c->fd < 0; }), open.end());
  }
  for (const auto& c : open) ::close(c->fd);
}

// Takes every complete request in the connection's buffer and answers it as scripted.
void scripted_http_server::serve(connection& c) {
  // One recv may bring several requests, and one request may need several recvs; an incomplete one
  // stays in the buffer for the next call.
  while (c.fd >= 0 && !c.silent) {
    if (!c.have_head) {
      const std::size_t end = c.in.find("\r\n\r\n");
      if (end == std::string::npos) return;
      c.request = recorded_request{};
      c.request.Connection = c.id;
      parse_head(std::string_view(c.in).substr(0, end), c.request);
      c.have_head = true;
      c.body_at = end + 4;
      // strtoull yields 0 when it finds no digits, so a request without this header is complete at
      // the end of its head.
      c.body_size = static_cast<std::size_t>(std::strtoull(c.request.header("Content-Length").c_str(), nullptr, 10));
      // The answer is taken when the head is complete, before the body arrives, so answers are
      // dealt out in the order in which heads complete across all connections.
      const std::lock_guard<std::mutex> hold(lock_);
      if (script_.empty()) {
        c.answer = scripted_answer::with("204 No Content");
      } else {
        c.answer = std::move(script_.front());
        script_.pop_front();
      }
    }
    // A reset does not wait for the body, so the request is recorded with an empty Body.
    if (c.answer.Kind == scripted_answer::kind::reset) {
      {
        const std::lock_guard<std::mutex> hold(lock_);
        requests_.push_back(c.request);
      }
      reset_and_close(c.fd);
      c.fd = -1;
      return;
    }
    // With body_at 40 and body_size 10 the request is complete at 50 bytes; bytes beyond that
    // belong to the next one.
    if (c.in.size() < c.body_at + c.body_size) return;
    c.request.Body = c.in.substr(c.body_at, c.body_size);
    c.in.erase(0, c.body_at + c.body_size);
    c.have_head = false;
    {
      const std::lock_guard<std::mutex> hold(lock_);
      // Recorded before the answer is sent, so a client that holds its response can rely on
      // finding the request in requests().
      requests_.push_back(c.request);
    }
    if (c.answer.Kind == scripted_answer::kind::silence) {
      c.silent = true;
      return;
    }
    std::string_view out = c.answer.Raw;
    while (!out.empty()) {
      // send may take only part of the answer, so the view shrinks by what went out. MSG_NOSIGNAL
      // turns writing to a closed peer into an error instead of a SIGPIPE that would end the
      // process.
      const ssize_t sent = ::send(c.fd, out.data(), out.size(), MSG_NOSIGNAL);
      if (sent <= 0) break;
      out.remove_prefix(static_cast<std::size_t>(sent));
    }
    if (c.answer.Close) {
      ::close(c.fd);
      c.fd = -1;
    }
  }
}

}  // namespace fieldpoll::test
