// A minimal keep-alive HTTP/1.1 sink for the write benchmarks: every request with a
// body read by its Content-Length gets "204 No Content"; "GET /count" answers with the
// number of POSTs received so far, which is how the scripts count the collector's
// passes, and "GET /lines" with the lines of their bodies. After "GET /down" every POST
// is answered "503 Service Unavailable" (and not counted) until "GET /up".
// One thread, any number of connections. Usage: bench_http_sink [--port N]
#include <strings.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bench_loop.h"
#include "epoll_server.h"

namespace {

std::uint64_t posts = 0;
std::uint64_t lines = 0;
bool down = false;

// The value of header `name` in the header block `head`, or an empty view.
std::string_view header_value(std::string_view head, std::string_view name) {
  std::size_t at = head.find("\r\n");
  while (at != std::string_view::npos && at + 2 < head.size()) {
    const std::size_t start = at + 2;
    const std::size_t end = head.find("\r\n", start);
    std::string_view line = head.substr(start, end - start);
    if (line.size() > name.size() && line[name.size()] == ':' &&
        ::strncasecmp(line.data(), name.data(), name.size()) == 0) {
      line.remove_prefix(name.size() + 1);
      while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
      return line;
    }
    at = end;
  }
  return {};
}

// Answers every complete request at the start of In; false closes the connection.
bool handle(fieldpoll::bench::connection& conn) {
  static constexpr std::string_view no_content = "HTTP/1.1 204 No Content\r\n\r\n";
  static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
  for (;;) {
    std::string_view in = conn.In;
    const std::size_t head_end = in.find("\r\n\r\n");
    if (head_end == std::string_view::npos) return in.size() < 65536;
    const std::string_view head = in.substr(0, head_end);
    const std::size_t body_size =
        std::strtoull(std::string(header_value(head, "Content-Length")).c_str(), nullptr, 10);
    const std::size_t size = head_end + 4 + body_size;
    if (in.size() < size) {
      // A client that waits for "100 Continue" gets it once, right after the headers.
      if (in.size() == head_end + 4 && header_value(head, "Expect") == "100-continue") {
        conn.Out.append(go_on);
      }
      return true;
    }
    const auto answer_number = [&conn](std::uint64_t n) {
      const std::string text = std::to_string(n);
      conn.Out.append("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(text.size()) + "\r\n\r\n" + text);
    };
    if (head.starts_with("POST ") && down) {
      conn.Out.append("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n");
    } else if (head.starts_with("POST ")) {
      ++posts;
      const std::string_view body = in.substr(head_end + 4, body_size);
      lines += static_cast<std::uint64_t>(std::count(body.begin(), body.end(), '\n'));
      conn.Out.append(no_content);
    } else if (head.starts_with("GET /count ")) {
      answer_number(posts);
    } else if (head.starts_with("GET /lines ")) {
      answer_number(lines);
    } else if (head.starts_with("GET /down ") || head.starts_with("GET /up ")) {
      down = head.starts_with("GET /down ");
      answer_number(0);
    } else {
      conn.Out.append("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    }
    conn.In.erase(0, size);
  }
}

}  // namespace

int main(int argc, char** argv) {
  fieldpoll::bench::options opts(argc, argv);
  int fd = fieldpoll::bench::listen_loopback(static_cast<std::uint16_t>(opts.integer("--port", 0)));
  fieldpoll::bench::serve(fd, handle);
}
