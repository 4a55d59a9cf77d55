// The memory floor of any program that writes points with the system's libcurl: it
// initialises libcurl, posts one line to the sink and reports its peak RSS as
// "peak_kib=N anon_kib=N file_kib=N". Usage: bench_rss_floor --port N
#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "bench_loop.h"
#include "bench_point.h"

namespace {

long status_kib(const char* key) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (f == nullptr) return -1;
  char line[256];
  long value = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::strncmp(line, key, std::strlen(key)) == 0) value = std::strtol(line + std::strlen(key), nullptr, 10);
  }
  std::fclose(f);
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  fieldpoll::bench::options opts(argc, argv);
  const std::string url = "http://127.0.0.1:" + std::to_string(opts.integer("--port", 0)) +
                          "/api/v2/write?bucket=home&org=vantor&precision=ns";
  const std::string line = fieldpoll::bench::point_line();
  curl_global_init(CURL_GLOBAL_DEFAULT);
  CURL* curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, line.c_str());
  if (curl_easy_perform(curl) != CURLE_OK) return 1;
  std::printf("peak_kib=%ld anon_kib=%ld file_kib=%ld\n", status_kib("VmHWM:"), status_kib("RssAnon:"),
              status_kib("RssFile:"));
  return 0;
}
