// An HTTP/1.1 server on 127.0.0.1 for tests, running on a thread of its own: it records
// every request and answers each with the next scripted answer, byte for byte.
//
//   fieldpoll::test::scripted_http_server server;            // listens at once
//   server.push(scripted_answer::with("503 Service Unavailable",
//                                     {{"Content-Type", "application/json"}}, "{}"));
//   ... send requests to server.url() ...
//   server.wait_for_requests(1);  server.requests()[0].header("Authorization");
//
// Answers are used one per request in the order pushed; when none is left the request
// gets "204 No Content". Requests must declare their body with Content-Length. The
// server also serves as an HTTP proxy: a proxied request simply has an absolute-form target.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fieldpoll::test {

struct recorded_request {
  std::string Method;
  std::string Target;   // as sent: origin form "/path?query", or absolute form via a proxy
  std::string Version;  // "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> Headers;  // in order, values trimmed
  std::string Body;
  int Connection = 0;   // which TCP connection carried it, counting from 1

  // The first value of the header of that name (any letter case), "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
};

struct scripted_answer {
  enum class kind {
    answer,   // send Raw, then keep the connection open (or close it when Close is set)
    silence,  // send nothing and keep the connection open until the server ends
    reset,    // close the connection with a reset as soon as the request's head is in
  };
  kind Kind = kind::answer;
  std::string Raw;  // the whole answer: status line, headers, empty line, body
  bool Close = false;

  // "HTTP/1.1 " + status_line, the headers, a Content-Length of the body, then the body.
  static scripted_answer with(std::string_view status_line,
                              const std::vector<std::pair<std::string, std::string>>& headers = {},
                              std::string_view body = {});
  static scripted_answer raw_answer(std::string bytes, bool close = false);
  static scripted_answer silent();
  static scripted_answer resetting();
};

class scripted_http_server {
 public:
  scripted_http_server();
  ~scripted_http_server();
  scripted_http_server(const scripted_http_server&) = delete;
  scripted_http_server& operator=(const scripted_http_server&) = delete;

  int port() const { return port_; }
  std::string url() const;  // "http://127.0.0.1:PORT"

  void push(scripted_answer answer);
  std::vector<recorded_request> requests() const;
  int connections() const;  // accepted so far
  // Waits until `count` requests are recorded or `limit` passes; true when they are.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

 private:
  struct connection;
  void run();
  void serve(connection& c);

  int listener_ = -1;
  int wake_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex lock_;
  std::deque<scripted_answer> script_;
  std::vector<recorded_request> requests_;
  int accepted_ = 0;
  std::thread thread_;
};

}  // namespace fieldpoll::test
