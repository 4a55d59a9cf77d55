#include "store/write_api.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

#include "store/http_answer.h"
#include "store/line_protocol.h"
#include "store/proxy_environment.h"
#include "store/write_url.h"

namespace fieldpoll {
namespace {

constexpr long connect_limit_ms = 5000;
constexpr long idle_connection_limit_s = 90;
constexpr long max_idle_connections = 100;
constexpr std::string_view not_sent_again =
    "connection ended before any answer; the write may have reached the store and is not sent again";
constexpr char user_agent[] = "fieldpoll/" FIELDPOLL_VERSION " (linux; " FIELDPOLL_ARCH ")";

// A header value may not hold control characters other than tab: a line break in the
// token would end the header and start another one of the token's choosing.
bool valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7f) return false;
  }
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  take_header_line(*static_cast<http_answer*>(user), std::string_view(data, size * count));
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& answer = *static_cast<http_answer*>(user);
  // A successful answer's body is of no interest; it is read only to keep the connection.
  if (answer.StatusCode < 200 || answer.StatusCode > 299) take_body_bytes(answer, std::string_view(data, size * count));
  return size * count;
}

// The body of one write as libcurl reads it, and whether libcurl asked to send it again.
struct outgoing_body {
  std::string line;
  std::size_t handed_out = 0;
  bool resend_refused = false;
};

size_t on_read_body(char* buffer, size_t size, size_t count, void* user) {
  auto& body = *static_cast<outgoing_body*>(user);
  const std::size_t n = std::min(size * count, body.line.size() - body.handed_out);
  body.line.copy(buffer, n, body.handed_out);
  body.handed_out += n;
  return n;
}

// libcurl rewinds the body only to send the request again, on a new connection, after
// the reused one ended before any answer byte. Once bytes of the body have gone out, the
// store may have taken the point: it is not sent a second time.
int on_seek_body(void* user, curl_off_t offset, int origin) {
  auto& body = *static_cast<outgoing_body*>(user);
  if (origin == SEEK_SET && offset == 0 && body.handed_out == 0) return CURL_SEEKFUNC_OK;
  body.resend_refused = true;
  return CURL_SEEKFUNC_CANTSEEK;
}

}  // namespace

db_client make_db_client(std::string server_url, std::string token) {
  return db_client{std::move(server_url), std::move(token)};
}

struct write_api::transfer {
  std::string url;
  std::optional<error> unusable;  // set when no request can be made at all
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  outgoing_body body;
  proxy_environment proxy;
  long request_limit_ms = 0;
  http_answer answer;

  void set_options();

  ~transfer() {
    if (handle != nullptr) curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
  }
};

// Every option of a write. They are set again before each write, after libcurl's state
// of the previous one has been cleared (curl_easy_reset): that clears the count of
// resends it keeps across writes, so its error texts speak of this write alone. The
// idle connections are kept.
void write_api::transfer::set_options() {
  transfer& t = *this;
  curl_easy_setopt(t.handle, CURLOPT_URL, t.url.c_str());
  curl_easy_setopt(t.handle, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(t.handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(t.handle, CURLOPT_POST, 1L);
  curl_easy_setopt(t.handle, CURLOPT_HTTPHEADER, t.headers);
  curl_easy_setopt(t.handle, CURLOPT_USERAGENT, user_agent);
  // libcurl would read only the lower-case variables itself; an empty proxy keeps it
  // from consulting the environment at all.
  curl_easy_setopt(t.handle, CURLOPT_PROXY, t.proxy.Proxy.c_str());
  curl_easy_setopt(t.handle, CURLOPT_NOPROXY, t.proxy.NoProxy.c_str());
  curl_easy_setopt(t.handle, CURLOPT_CONNECTTIMEOUT_MS, connect_limit_ms);
  curl_easy_setopt(t.handle, CURLOPT_TIMEOUT_MS, t.request_limit_ms);
  curl_easy_setopt(t.handle, CURLOPT_MAXAGE_CONN, idle_connection_limit_s);
  curl_easy_setopt(t.handle, CURLOPT_MAXCONNECTS, max_idle_connections);
  // No signals: neither for resolver time limits nor SIGPIPE from a reset connection.
  curl_easy_setopt(t.handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.handle, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(t.handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(t.handle, CURLOPT_HEADERDATA, &t.answer);
  curl_easy_setopt(t.handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(t.handle, CURLOPT_WRITEDATA, &t.answer);
  curl_easy_setopt(t.handle, CURLOPT_READFUNCTION, on_read_body);
  curl_easy_setopt(t.handle, CURLOPT_READDATA, &t.body);
  curl_easy_setopt(t.handle, CURLOPT_SEEKFUNCTION, on_seek_body);
  curl_easy_setopt(t.handle, CURLOPT_SEEKDATA, &t.body);
}

write_api::write_api(const db_client& client, std::string_view org, std::string_view bucket,
                     std::chrono::milliseconds request_limit)
    : transfer_(std::make_unique<transfer>()) {
  transfer& t = *transfer_;
  auto url = make_write_url(client.ServerUrl, org, bucket);
  if (!url) {
    t.unusable = url.failure();
    return;
  }
  t.url = std::move(url.value());
  const std::string failed = "Post \"" + t.url + "\": ";
  if (!valid_header_value(client.Token)) {
    t.unusable = error(failed + "invalid header field value for \"Authorization\"");
    return;
  }

  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  t.handle = curl_ready ? curl_easy_init() : nullptr;
  const auto append = [&t](const std::string& header) {
    curl_slist* list = curl_slist_append(t.headers, header.c_str());
    if (list != nullptr) t.headers = list;
    return list != nullptr;
  };
  // An empty value removes a header libcurl would add by itself.
  bool headers_ok = append("Content-Type:") && append("Expect:");
  if (!client.Token.empty()) headers_ok = headers_ok && append("Authorization: Token " + client.Token);
  if (t.handle == nullptr || !headers_ok) {
    t.unusable = error(failed + "out of memory");
    return;
  }

  t.proxy = read_proxy_environment();
  t.request_limit_ms = static_cast<long>(request_limit.count());
}

write_api::~write_api() = default;
write_api::write_api(write_api&&) noexcept = default;
write_api& write_api::operator=(write_api&&) noexcept = default;

const std::string& write_api::write_url() const { return transfer_->url; }

status write_api::send_point(const point& p) {
  transfer& t = *transfer_;
  if (t.unusable) return *t.unusable;
  auto line = encode_line(p);
  if (!line) return line.failure();

  t.body = outgoing_body{std::move(line.value())};
  t.answer = http_answer{};
  t.error_buffer[0] = '\0';
  curl_easy_reset(t.handle);
  t.set_options();
  curl_easy_setopt(t.handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(t.body.line.size()));
  const CURLcode rc = curl_easy_perform(t.handle);

  const http_answer& answer = t.answer;
  // Once the head of a 2xx answer is in, the write has been accepted, whatever
  // happens to its body.
  if (answer.HeadersComplete && answer.StatusCode >= 200 && answer.StatusCode <= 299) return {};
  if (t.body.resend_refused) return error("Post \"" + t.url + "\": " + std::string(not_sent_again));
  if (rc != CURLE_OK) {
    const std::string cause = t.error_buffer[0] != '\0' ? t.error_buffer : curl_easy_strerror(rc);
    // After the head of an answer only reading its body failed: the cause stands alone.
    if (answer.HeadersComplete) return error(cause);
    return error("Post \"" + t.url + "\": " + cause);
  }
  return error(answer_error_text(answer));
}

status write_api::flush_writes() { return {}; }

write_api open_write_api(db_client& client, std::string_view org, std::string_view bucket) {
  return write_api(client, org, bucket);
}

}  // namespace fieldpoll
