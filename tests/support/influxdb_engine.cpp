/*
 * Runs a real InfluxDB 1.x server for tests and puts a small HTTP front before it that accepts 2.x
 * write requests. The engine object writes a configuration into its own temporary directory,
 * starts the server, waits until it answers a ping and creates the database "home". The shim
 * accepts connections on one thread and serves each on another, forwarding writes to the engine
 * and recording them. Its threads share the list of writes under a mutex and watch a stop flag,
 * which their polling loops check between waits. Query answers come back as JSON text, which
 * parse_query_answer turns into series.
 */
#include "support/influxdb_engine.h"

#include <curl/curl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <fstream>
#include <map>
#include <utility>

#include "json/json.h"
#include "support/loopback.h"

namespace fieldpoll::test {
namespace {

// libcurl takes any return value other than the number of bytes given as an error and ends the
// transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

struct http_answer {
  long Status = 0;  // 0: no answer at all
  std::string Body;
};

// A GET, or a POST when `body` is given, on loopback with no proxy.
http_answer http(const std::string& url, const std::optional<std::string>& body = {}) {
  http_answer answer;
  CURL* h = curl_easy_init();
  if (h == nullptr) return answer;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  // An empty proxy string makes libcurl ignore the proxy variables of the environment.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  // Requests run on several threads at once, and libcurl must not use signals for its timeouts
  // there.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer.Body);
  if (body) {
    // libcurl keeps this pointer and does not copy the data, so the body has to live until the
    // transfer ends. Setting it also turns the request into a POST, even when the body is empty,
    // which the CREATE DATABASE calls depend on.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  // An HTTP error such as 400 is still CURLE_OK and gives its status; only a failed exchange, for
  // example a refused connection or the timeout, leaves Status at 0.
  if (curl_easy_perform(h) == CURLE_OK) curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &answer.Status);
  curl_easy_cleanup(h);
  return answer;
}

// Turns "CREATE DATABASE home" into "CREATE%20DATABASE%20home". The escaped text belongs to
// libcurl, so it is copied before curl_free.
std::string escape_query(const std::string& text) {
  CURL* h = curl_easy_init();
  char* escaped = curl_easy_escape(h, text.data(), static_cast<int>(text.size()));
  std::string out = escaped == nullptr ? "" : escaped;
  curl_free(escaped);
  curl_easy_cleanup(h);
  return out;
}

// A query value as a server reads it: %XX escapes and + for a space.
std::string url_decoded(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out.push_back(' ');
    } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
               std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      // Together with the loop's own step this passes all three characters of "%20". A percent
      // sign without two hex digits behind it is kept as it stands.
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string engine_url(int port) { return "http://127.0.0.1:" + std::to_string(port); }

// The query part of a target, "a=1&b=2", as a map.
std::map<std::string, std::string> query_parameters(const std::string& query) {
  std::map<std::string, std::string> out;
  std::size_t at = 0;
  // After the last pair, end is the size and at becomes size + 1, which ends the loop. Parts
  // without "=" are skipped, a repeated key keeps its last value, and values stay percent-encoded.
  while (at <= query.size()) {
    const std::size_t end = std::min(query.find('&', at), query.size());
    const std::string pair = query.substr(at, end - at);
    const std::size_t eq = pair.find('=');
    if (eq != std::string::npos) out[pair.substr(0, eq)] = pair.substr(eq + 1);
    at = end + 1;
  }
  return out;
}

// Covers the statuses the shim is likely to pass on; others keep their number and get a neutral
// word, so 500 goes out as "500 Status".
const char* reason_of(long status) {
  switch (status) {
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 502: return "Bad Gateway";
    default: return "Status";
  }
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return where SIGPIPE would end the test process.
bool send_all(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool influxdb_engine::installed() { return ::access(influxd_path, X_OK) == 0; }

influxdb_engine::influxdb_engine() {
  // Without the program no process is started, and log() then says which path is missing.
  if (!installed()) return;
  const std::string config = dir_.file("influxdb.conf");
  const std::string& dir = dir_.path();
  // A port that was free a moment ago can be taken by a parallel test before the engine
  // binds it; the engine then exits, and other ports are tried.
  for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
    port_ = free_tcp_port();
    // The engine's backup service listens too (by default on every address, port 8088).
    const int rpc_port = free_tcp_port();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the engine reads it. Each attempt overwrites it with new ports.
    std::ofstream(config) << "reporting-disabled = true\n"
                          << "bind-address = \"127.0.0.1:" << rpc_port << "\"\n"
                          << "[meta]\n  dir = \"" << dir << "/meta\"\n"
                          << "[data]\n  dir = \"" << dir << "/data\"\n  wal-dir = \"" << dir << "/wal\"\n"
                          << "  query-log-enabled = false\n"
                          << "[http]\n  bind-address = \"127.0.0.1:" << port_ << "\"\n  log-enabled = false\n"
                          << "[monitor]\n  store-enabled = false\n"
                          << "[continuous_queries]\n  enabled = false\n";
    // On a later attempt the assignment destroys the previous child object, which ends that
    // process.
    process_ = std::make_unique<child_process>(std::vector<std::string>{influxd_path, "run", "-config", config});
    // Also stops when the process has exited, so a lost port costs a moment and not the full 30
    // seconds.
    wait_until([this] { return !process_->running() || http(engine_url(port_) + "/ping").Status == 204; },
               std::chrono::seconds(30));
    // Asked again because the wait can end by exit or by timeout too. The process must be running
    // as well, since another test's engine could be answering on that port.
    ready_ = process_->running() && http(engine_url(port_) + "/ping").Status == 204;
  }
  // Creating a database takes a POST in 1.x.
  ready_ = ready_ && http(engine_url(port_) + "/query?q=" + escape_query("CREATE DATABASE home"), "").Status == 200;
}

influxdb_engine::~influxdb_engine() {
  // Signal 15 asks the engine to shut down in order, unlike the default of stop, which is 9.
  if (process_) process_->stop(15);
}

std::string influxdb_engine::log() const {
  if (!installed()) return std::string(influxd_path) + " is missing";
  return process_ ? process_->stderr_text() + process_->stdout_text() : std::string("not started");
}

// epoch=ns makes the engine give times as integer nanoseconds, comparable with the ones sent. A
// statement the engine rejects may still be answered 200 and then comes back as its JSON text.
std::optional<std::string> influxdb_engine::query(const std::string& statement, const std::string& db) const {
  const http_answer a =
      http(engine_url(port_) + "/query?db=" + escape_query(db) + "&epoch=ns&q=" + escape_query(statement));
  if (a.Status != 200) return std::nullopt;
  return a.Body;
}

bool influxdb_engine::create_database(const std::string& name) const {
  std::string quoted;
  for (const char c : name) {
    // Quotes and backslashes are escaped inside the quoted identifier, so the name a"b is sent as
    // "a\"b".
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  const http_answer a = http(engine_url(port_) + "/query?q=" + escape_query("CREATE DATABASE \"" + quoted + "\""), "");
  return a.Status == 200 && a.Body.find("\"error\"") == std::string::npos;  // a refused name is answered 200
}

influxdb_v2_shim::influxdb_v2_shim(int engine_port, std::string org) : engine_port_(engine_port), org_(std::move(org)) {
  const loopback_listener listener = listen_on_loopback(16);
  listen_fd_ = listener.Fd;
  port_ = listener.Port;
  if (listen_fd_ < 0) return;
  // Started last, once the descriptor and port are set, because the thread uses them at once. If
  // listening failed there is no thread, and stop() has nothing to join.
  acceptor_ = std::thread([this] { accept_loop(); });
}

influxdb_v2_shim::~influxdb_v2_shim() {
  // The threads end before the descriptor is closed; otherwise the acceptor could poll a number
  // that has been reused for something else.
  stop();
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

// The acceptor is joined first, so the list of connections can no longer grow while it is walked.
// The mutex is not held here, since a serving thread may need it to record its last write. A
// second call finds nothing joinable and does no harm.
void influxdb_v2_shim::stop() {
  stopping_ = true;
  if (acceptor_.joinable()) acceptor_.join();
  for (std::thread& t : connections_) {
    if (t.joinable()) t.join();  // the acceptor, which adds them, has ended
  }
}

std::vector<shim_write> influxdb_v2_shim::writes() const {
  std::lock_guard lock(mutex_);
  return writes_;
}

bool influxdb_v2_shim::wait_for_writes(std::size_t count, std::chrono::milliseconds limit) const {
  // The lock is taken anew for each poll and released between them, so serving threads can go on
  // adding writes.
  return wait_until([&] { return writes().size() >= count; }, limit);
}

// Every loop below wakes at least every 100 ms to see whether the shim is ending.
void influxdb_v2_shim::accept_loop() {
  while (!stopping_) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    // Close-on-exec keeps the connection out of child processes that a test starts meanwhile; an
    // inherited copy would hold it open.
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// Serves one connection until the client closes it or the shim stops. Bytes beyond the current
// request stay in the buffer, so several requests on one connection work even if they arrive
// together.
void influxdb_v2_shim::serve(int fd) {
  std::string in;
  char buf[65536];
  while (!stopping_) {
    // One request: the head up to its empty line, then Content-Length bytes of body.
    std::size_t head_end = 0;
    std::size_t need = 0;
    bool have_request = false;
    while (!stopping_ && !have_request) {
      head_end = in.find("\r\n\r\n");
      if (head_end != std::string::npos) {
        // Keeps the line end of the last header, so the loop below finds one behind every line.
        const std::string head = in.substr(0, head_end + 2);
        std::size_t length = 0;
        for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
          const std::size_t end = head.find("\r\n", at);
          const std::string line = head.substr(at, end - at);
          const std::size_t colon = line.find(':');
          std::string key = line.substr(0, colon);
          // Header names are case-insensitive, so they are compared in lower case.
          for (char& c : key) c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
          if (colon != std::string::npos && key == "content-length") length = std::stoul(line.substr(colon + 1));
          at = end + 2;
        }
        // The 4 is the empty line's "\r\n\r\n": a head ending at 100 with a length of 70 needs 174
        // bytes. Until then the loop reads on and looks at the head again.
        need = head_end + 4 + length;
        if (in.size() >= need) {
          have_request = true;
          break;
        }
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      in.append(buf, static_cast<std::size_t>(n));
    }
    // Reached without a request only when the shim is stopping.
    if (!have_request) break;

    const std::string request_line = in.substr(0, in.find("\r\n"));
    const std::string body = in.substr(head_end + 4, need - head_end - 4);
    // Done after the body has been copied out, as the positions above refer to the buffer before
    // this.
    in.erase(0, need);
    const std::size_t sp1 = request_line.find(' ');
    const std::size_t sp2 = request_line.find(' ', sp1 + 1);
    const std::string method = request_line.substr(0, sp1);
    const std::string target = request_line.substr(sp1 + 1, sp2 - sp1 - 1);

    // Stays 404 for any other method or path, and such requests are not recorded.
    long status = 404;
    std::string answer_body;
    if (method == "POST" && target.rfind("/api/v2/write?", 0) == 0) {
      // The call to the engine runs before the lock is taken, so a slow write does not hold up
      // other connections. The write is recorded before the answer goes out, so a client that has
      // its answer can already find the write in writes().
      shim_write w = forward(target, body, answer_body);
      status = w.Status;
      std::lock_guard lock(mutex_);
      writes_.push_back(std::move(w));
    }
    const std::string answer =
        "HTTP/1.1 " + std::to_string(status) + " " + reason_of(status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(answer_body.size()) + "\r\n\r\n" +
        answer_body;
    if (!send_all(fd, answer)) break;
  }
  ::close(fd);
}

shim_write influxdb_v2_shim::forward(const std::string& target, const std::string& body,
                                     std::string& answer_body) const {
  auto params = query_parameters(target.substr(target.find('?') + 1));
  // An empty organization in the shim accepts any. A request without the parameter reads as an
  // empty name and is refused when one is set.
  if (!org_.empty() && url_decoded(params["org"]) != org_) {
    answer_body =
        R"({"code":"not found","message":"organization name \")" + url_decoded(params["org"]) + R"(\" not found"})";
    return {target, body, 404};
  }
  // The bucket becomes the 1.x database name. It is passed on still percent-encoded, as
  // query_parameters does not decode, so encoding it again would change the name.
  std::string url = engine_url(engine_port_) + "/write?db=" + params["bucket"];
  if (params.count("precision")) url += "&precision=" + params["precision"];
  http_answer a = http(url, body);
  answer_body = a.Body;
  // No answer from the engine is the gateway's failure.
  return {target, body, a.Status == 0 ? 502 : a.Status};
}

// Flattens the series of all statements into one list. Text that is not JSON, or a result without
// series, which is how an empty selection looks, adds nothing.
std::vector<stored_series> parse_query_answer(const std::string& body) {
  std::vector<stored_series> out;
  auto parsed = json::parse(body);
  if (!parsed) return out;
  const json::value* results = json::find_member(parsed.value(), "results");
  if (results == nullptr) return out;
  for (const json::value& result : results->elements) {
    const json::value* series = json::find_member(result, "series");
    if (series == nullptr) continue;
    for (const json::value& s : series->elements) {
      stored_series one;
      if (const json::value* name = json::find_member(s, "name")) one.Name = name->text;
      if (const json::value* columns = json::find_member(s, "columns")) {
        for (const json::value& c : columns->elements) one.Columns.push_back(c.text);
      }
      if (const json::value* values = json::find_member(s, "values")) {
        for (const json::value& row : values->elements) {
          // Cells keep the order of the answer, so cell i of a row belongs to Columns[i].
          std::vector<std::string> cells;
          for (const json::value& cell : row.elements) cells.push_back(cell.text);
          one.Rows.push_back(std::move(cells));
        }
      }
      out.push_back(std::move(one));
    }
  }
  return out;
}

}  // namespace fieldpoll::test
