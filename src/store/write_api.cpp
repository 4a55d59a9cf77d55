#include "store/write_api.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "log/logger.h"
#include "store/http_answer.h"
#include "store/line_protocol.h"
#include "store/point_buffer.h"
#include "store/proxy_environment.h"
#include "store/write_url.h"

namespace fieldpoll {
namespace {

constexpr long connect_limit_ms = 5000;
// Kept points go to the store this many to a POST at most.
constexpr std::size_t max_batch_lines = 5000;
constexpr std::size_t max_batch_bytes = 1024 * 1024;
constexpr long idle_connection_limit_s = 90;
constexpr long max_idle_connections = 100;
constexpr std::string_view not_sent_again =
    "connection ended before any answer; the write may have reached the store and is not sent again";
constexpr std::string_view kept_to_send_again =
    "connection ended before any answer; the write may have reached the store and is kept to be sent again";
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

// How many requests libcurl began within one perform. It begins a second one only to send
// the write again, on a new connection, after the reused one ended before any answer byte;
// by then the store may have taken the write, so the second one is refused.
struct request_count {
  int started = 0;
  bool resend_refused = false;
};

int on_request(void* user, char* /*remote_ip*/, char* /*local_ip*/, int /*remote_port*/, int /*local_port*/) {
  auto& count = *static_cast<request_count*>(user);
  if (++count.started == 1) return CURL_PREREQFUNC_OK;
  count.resend_refused = true;
  return CURL_PREREQFUNC_ABORT;
}

// The kind of a failed exchange that brought no answer: the one place that reads
// libcurl's codes and the system's error numbers behind them.
error_kind transfer_error_kind(CURLcode rc, long os_errno) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT: return error_kind::timed_out;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return error_kind::name_not_found;
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE: return error_kind::end_of_stream;
    case CURLE_WEIRD_SERVER_REPLY: return error_kind::protocol;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return error_kind::configuration;
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: break;
    default: return error_kind::other;
  }
  switch (os_errno) {
    case ECONNREFUSED: return error_kind::refused;
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EADDRNOTAVAIL: return error_kind::unreachable;
    case ETIMEDOUT: return error_kind::timed_out;
    case ECONNRESET: return error_kind::reset;
    case EPIPE: return error_kind::broken_pipe;
    default: break;
  }
  // A connection that could not be made for a reason not named above, or one that
  // ended without a word: libcurl gives up on a connection that died again and again.
  return rc == CURLE_COULDNT_CONNECT ? error_kind::unreachable : error_kind::end_of_stream;
}

std::string post_failure(std::string_view url, std::string_view cause) {
  return "Post \"" + std::string(url) + "\": " + std::string(cause);
}

}  // namespace

db_client make_db_client(std::string server_url, std::string token) {
  return db_client{std::move(server_url), std::move(token)};
}

void init_store_client() { (void)curl_global_init(CURL_GLOBAL_DEFAULT); }

struct write_api::transfer {
  std::string url;
  std::optional<error> unusable;  // set when no request can be made at all
  CURL* handle = nullptr;
  curl_slist* headers = nullptr;
  char error_buffer[CURL_ERROR_SIZE] = {};
  request_count requests;
  proxy_environment proxy;
  long request_limit_ms = 0;
  http_answer answer;

  std::string line;  // the body of the write in progress; its bytes stay put until it is done
  std::optional<point_buffer> kept;  // only with buffer_points above 0
  drop_notice drops;
  std::string batch;  // kept lines, and the new one after them, on their way

  void set_options();
  // One POST of `body` within `limit_ms`; an answer of 200 to 299 is success.
  status post(std::string_view body, long limit_ms);
  status outcome_of(CURLcode rc);
  // The kept points, then the new one in `line`.
  status send_with_kept();

  // The options stay set from one write to the next while writes succeed. After a failed
  // one they are set afresh, after libcurl's state has been cleared (curl_easy_reset):
  // that clears the count of resends it keeps across writes, so that its error texts
  // speak of one write alone. The idle connections are kept either way.
  bool options_fresh = false;

  ~transfer() {
    if (handle != nullptr) curl_easy_cleanup(handle);
    curl_slist_free_all(headers);
  }
};

// Every option of a write but its body and time limit.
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
  curl_easy_setopt(t.handle, CURLOPT_MAXAGE_CONN, idle_connection_limit_s);
  curl_easy_setopt(t.handle, CURLOPT_MAXCONNECTS, max_idle_connections);
  // No signals: neither for resolver time limits nor SIGPIPE from a reset connection.
  curl_easy_setopt(t.handle, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(t.handle, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(t.handle, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(t.handle, CURLOPT_HEADERDATA, &t.answer);
  curl_easy_setopt(t.handle, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(t.handle, CURLOPT_WRITEDATA, &t.answer);
  curl_easy_setopt(t.handle, CURLOPT_PREREQFUNCTION, on_request);
  curl_easy_setopt(t.handle, CURLOPT_PREREQDATA, &t.requests);
}

status write_api::transfer::post(std::string_view body, long limit_ms) {
  requests = request_count{};
  answer = http_answer{};
  error_buffer[0] = '\0';
  if (!options_fresh) {
    curl_easy_reset(handle);
    set_options();
    options_fresh = true;
  }
  // The body is handed over whole, so that libcurl sends it with the head in one write.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, limit_ms);
  const CURLcode rc = curl_easy_perform(handle);
  const status outcome = outcome_of(rc);
  if (!outcome.ok()) options_fresh = false;
  return outcome;
}

status write_api::transfer::outcome_of(CURLcode rc) {
  // Once the head of a 2xx answer is in, the write has been accepted, whatever
  // happens to its body.
  if (answer.HeadersComplete && answer.StatusCode >= 200 && answer.StatusCode <= 299) return {};
  if (requests.resend_refused) {
    return error(post_failure(url, kept ? kept_to_send_again : not_sent_again), error_kind::end_of_stream);
  }
  if (rc != CURLE_OK) {
    const std::string cause = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(rc);
    // After the head of an answer only reading its body failed: the cause stands alone,
    // and the answer's status decides what becomes of the write.
    if (answer.HeadersComplete) return error(cause, error_kind::http_status, static_cast<int>(answer.StatusCode));
    long os_errno = 0;
    curl_easy_getinfo(handle, CURLINFO_OS_ERRNO, &os_errno);
    return error(post_failure(url, cause), transfer_error_kind(rc, os_errno));
  }
  return error(answer_error_text(answer), error_kind::http_status, static_cast<int>(answer.StatusCode));
}

write_api::write_api(const db_client& client, std::string_view org, std::string_view bucket,
                     std::chrono::milliseconds request_limit, std::size_t buffer_points)
    : transfer_(std::make_unique<transfer>()) {
  transfer& t = *transfer_;
  if (buffer_points > 0) t.kept.emplace(buffer_points);
  auto url = make_write_url(client.ServerUrl, org, bucket);
  if (!url) {
    t.unusable = url.failure();
    return;
  }
  t.url = std::move(url.value());
  if (!valid_header_value(client.Token)) {
    t.unusable =
        error(post_failure(t.url, "invalid header field value for \"Authorization\""), error_kind::configuration);
    return;
  }

  t.handle = curl_easy_init();
  const auto append = [&t](const std::string& header) {
    curl_slist* list = curl_slist_append(t.headers, header.c_str());
    if (list != nullptr) t.headers = list;
    return list != nullptr;
  };
  // An empty value removes a header libcurl would add by itself.
  bool headers_ok = append("Content-Type:") && append("Expect:");
  if (!client.Token.empty()) headers_ok = headers_ok && append("Authorization: Token " + client.Token);
  if (t.handle == nullptr || !headers_ok) {
    t.unusable = error(post_failure(t.url, "out of memory"));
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
  t.line = std::move(line.value());
  if (!t.kept) return t.post(t.line, t.request_limit_ms);
  const status sent = t.send_with_kept();
  if (const auto dropped = t.drops.due(t.kept->dropped(), std::chrono::steady_clock::now())) {
    logger.printf("store buffer full: %d oldest points dropped", *dropped);
  }
  return sent;
}

status write_api::transfer::send_with_kept() {
  point_buffer& buffer = *kept;
  if (buffer.empty()) {
    status sent = post(line, request_limit_ms);
    if (!sent.ok() && worth_keeping(sent.failure())) buffer.keep(line);
    return sent;
  }
  using clock = std::chrono::steady_clock;
  const auto limit = std::chrono::milliseconds(request_limit_ms);
  const auto deadline = clock::now() + limit;
  for (;;) {
    batch.clear();
    const std::size_t count = buffer.oldest(batch, max_batch_lines, max_batch_bytes);
    const bool with_new =
        count == buffer.size() && count < max_batch_lines && batch.size() + line.size() <= max_batch_bytes;
    if (with_new) batch += line;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    status sent = post(batch, std::max<long>(1, static_cast<long>(left.count())));
    if (!sent.ok() && worth_keeping(sent.failure())) {
      buffer.keep(line);  // failed with the others: the oldest may give way to it now
      return sent;
    }
    // Stored, or refused for what the lines are: either way they are done with.
    buffer.forget_oldest(count);
    if (buffer.empty()) std::string().swap(batch);  // the backlog's memory goes back
    if (with_new) return sent;
    // The new point has not been tried: it waits behind the rest, in room just made.
    if (!sent.ok() || deadline - clock::now() < limit / 2) {
      buffer.keep(line);
      return sent;
    }
  }
}

status write_api::flush_writes() { return {}; }

std::size_t write_api::buffered_points() const { return transfer_->kept ? transfer_->kept->size() : 0; }

write_api open_write_api(db_client& client, std::string_view org, std::string_view bucket) {
  return write_api(client, org, bucket);
}

}  // namespace fieldpoll
