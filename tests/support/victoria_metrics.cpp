/*
 * Runs a victoria-metrics process for a test and talks to it over HTTP with libcurl. The
 * constructor starts the process and polls /health through request(), the same call that
 * export_all() uses to flush and then read the data back. The export arrives as one JSON object a
 * line, which to_series() turns into a plain struct.
 */
#include "support/victoria_metrics.h"

#include <curl/curl.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

#include "json/json.h"

namespace fieldpoll::test {
namespace {

// libcurl may call this several times for one answer, so it appends; returning any other number
// than the bytes offered would abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Only the __name__ label is kept, so series that differ in other labels come out with the same
// Name.
exported_series to_series(const json::value& line) {
  exported_series s;
  for (const json::member& m : line.members) {
    if (m.key == "metric") {
      for (const json::member& label : m.item.members) {
        if (label.key == "__name__") s.Name = label.item.text;
      }
    } else if (m.key == "values") {
      for (const json::value& v : m.item.elements) s.Values.push_back(std::stod(v.text));
    } else if (m.key == "timestamps") {
      for (const json::value& v : m.item.elements) s.TimestampsMs.push_back(std::stoll(v.text));
    }
  }
  return s;
}

}  // namespace

victoria_metrics::victoria_metrics() {
  // A port that was free a moment ago can be taken by a parallel test before the store
  // binds it; the store then exits, and another port is tried.
  for (int attempt = 0; attempt < 5 && !ready_; ++attempt) {
    port_ = free_tcp_port();
    process_ = std::make_unique<child_process>(std::vector<std::string>{
        "/usr/bin/victoria-metrics", "-storageDataPath=" + data_dir_.path(),
        "-httpListenAddr=127.0.0.1:" + std::to_string(port_)});
    // Also ends when the process exits, so a lost port costs no 30 s wait before the next attempt.
    wait_until([this] { return !process_->running() || request("/health").has_value(); },
               std::chrono::seconds(30));
    // Checked again because the wait also ends on an exit or on time running out. An answer alone
    // is not enough: another program holding the port could have given it.
    ready_ = process_->running() && request("/health").has_value();
  }
}

victoria_metrics::~victoria_metrics() {
  if (process_) process_->stop(15);
}

std::string victoria_metrics::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string victoria_metrics::log() const {
  return process_ ? process_->stderr_text() + process_->stdout_text() : std::string("not started");
}

std::optional<std::string> victoria_metrics::request(const std::string& path,
                                                     const std::optional<std::string>& body) const {
  CURL* h = curl_easy_init();
  if (h == nullptr) return std::nullopt;
  std::string answer;
  const std::string target = url() + path;
  curl_easy_setopt(h, CURLOPT_URL, target.c_str());
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 10000L);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
  // Turns the request into a POST. libcurl keeps only the pointer, so `body` must live until the
  // transfer is done.
  if (body) curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->c_str());
  const CURLcode rc = curl_easy_perform(h);
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(h);
  // A 204 with no body gives an empty string, not nothing; callers must test the optional, not the
  // text.
  if (rc != CURLE_OK || code < 200 || code > 299) return std::nullopt;
  return answer;
}

std::vector<exported_series> victoria_metrics::export_all() const {
  std::vector<exported_series> all;
  // Rows just written may not be searchable until this flush, so it must come before the export.
  if (!request("/internal/force_flush")) return all;
  // match[]={__name__=~".+"}: every series.
  const auto text = request("/api/v1/export?match[]=%7B__name__%3D~%22.%2B%22%7D");
  if (!text) return all;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    auto parsed = json::parse(line);
    if (parsed) all.push_back(to_series(parsed.value()));
  }
  std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
  return all;
}

}  // namespace fieldpoll::test
