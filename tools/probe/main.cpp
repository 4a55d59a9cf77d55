// fieldpoll-probe: reads every configured register once, as fieldpoll does, and prints the
// line fieldpoll would send for each device, without contacting the store.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "config/options.h"
#include "config/read_config.h"
#include "json/json.h"
#include "probe/clock_warning.h"
#include "probe/config_read_failure.h"
#include "probe/config_warnings.h"
#include "probe/device_probe.h"
#include "probe/pass_budget.h"
#include "probe/probe_options.h"
#include "probe/site_cost_warnings.h"
#include "probe/store_name_warnings.h"

namespace {

using namespace fieldpoll;

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n <= 0) return;  // nothing sensible to do about a lost output line
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The file's JSON, used only to tell a missing factor from a written 0; the loader has
// already reported a file that cannot be read or decoded.
std::optional<json::value> read_document(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  auto parsed = json::parse(text);
  if (!parsed) return std::nullopt;
  return std::move(parsed.value());
}

std::optional<unsigned> file_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto options = probe::parse_probe_options(args);
  if (!options) {
    write_to_stderr(options.failure().text() + "\n" + std::string(probe::usage_text));
    return 2;
  }
  if (options.value().Help) {
    write_all(STDOUT_FILENO, probe::usage_text);
    return 0;
  }
  const std::string& path = options.value().ConfigPath;

  config cfg;
  load_config(path, cfg);
  if (const auto why = probe::config_read_failure(path)) write_to_stderr("warning: " + path + " cannot be read: " + *why + "\n");
  if (const auto clock = probe::clock_warning()) write_to_stderr(*clock + "\n");
  const std::optional<json::value> document = read_document(path);
  for (const std::string& w : probe::config_warnings(cfg, document ? &*document : nullptr, path, file_mode(path))) {
    write_to_stderr(w + "\n");
  }
  for (const std::string& w : probe::site_cost_warnings(cfg, probe::hard_descriptor_limit())) write_to_stderr(w + "\n");

  // Standard output carries only the lines; the Modbus client's own lines, which
  // fieldpoll writes to standard output, go to standard error here.
  const int lines_fd = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);

  bool all_complete = true;
  std::size_t probed = 0;
  std::vector<probe::device_time> times;
  for (const device& d : cfg.Devices) {
    if (!probe::is_polled(d)) continue;
    ++probed;
    const auto started = std::chrono::steady_clock::now();
    const probe::device_report report = probe::probe_device(d);
    if (!report.Line.empty()) times.push_back({&d, std::chrono::steady_clock::now() - started});
    for (const std::string& w : report.Warnings) write_to_stderr(w + "\n");
    for (const std::string& e : report.Errors) write_to_stderr(e + "\n");
    if (!report.Line.empty()) write_all(lines_fd, probe::store_name_notes(d) + report.Line);
    all_complete = all_complete && report.Complete;
  }
  for (const std::string& line : probe::pass_budget_lines(times, cfg.SampleRate)) write_to_stderr(line + "\n");
  if (probed == 0) {
    write_to_stderr("error: no device to probe: none has protocol \"tcp\"\n");
    return 1;
  }
  return all_complete ? 0 : 1;
}
