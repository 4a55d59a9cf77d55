// The limit of a point write: one libcurl easy handle, reused, posting the same line
// with the same headers to the sink, and checking for the 2xx answer.
// Usage: bench_write_curl --port N (--seconds S | --count N)
#include <curl/curl.h>

#include <cstdio>
#include <string>

#include "bench_loop.h"
#include "bench_point.h"

namespace {

std::size_t discard(char*, std::size_t size, std::size_t count, void*) { return size * count; }

}  // namespace

int main(int argc, char** argv) {
  fieldpoll::bench::options opts(argc, argv);
  const std::string url = "http://127.0.0.1:" + std::to_string(opts.integer("--port", 0)) +
                          "/api/v2/write?bucket=home&org=vantor&precision=ns";
  const std::string line = fieldpoll::bench::point_line();
  const std::string authorization = std::string("Authorization: Token ") +
                                    fieldpoll::bench::write_token;
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  headers = curl_slist_append(headers, "Content-Type:");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "bench/1.0 (linux; amd64)");
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 5000L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 20000L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  return fieldpoll::bench::report_loop(fieldpoll::bench::limit_from(opts), [&] {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, line.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(line.size()));
    CURLcode code = curl_easy_perform(curl);
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (code == CURLE_OK && status / 100 == 2) return true;
    std::fprintf(stderr, "curl: %s, status %ld\n", curl_easy_strerror(code), status);
    return false;
  });
}
