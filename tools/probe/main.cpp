// fieldpoll-probe: reads every configured register once, as fieldpoll does, and prints the
// line fieldpoll would send for each device; on request sends it too, or reads raw registers.
#include <sys/stat.h>
#include <unistd.h>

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
#include "probe/config_warnings.h"
#include "probe/device_probe.h"
#include "probe/probe_options.h"
#include "probe/raw_mode.h"
#include "probe/store_send.h"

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

  // Standard output carries only the lines; the Modbus client's own lines, which
  // fieldpoll writes to standard output, go to standard error here.
  const int lines_fd = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  if (options.value().Raw) {
    return probe::run_raw_mode(options.value(), [lines_fd](std::string_view text) { write_all(lines_fd, text); });
  }

  config cfg;
  load_config(path, cfg);
  const std::optional<json::value> document = read_document(path);
  for (const std::string& w : probe::config_warnings(cfg, document ? &*document : nullptr, path, file_mode(path))) {
    write_to_stderr(w + "\n");
  }
  std::optional<probe::store_sender> sender;
  if (options.value().Send) {
    sender.emplace(cfg);
    if (const std::string to = sender->destination(); !to.empty()) write_to_stderr(to + "\n");
  }

  bool all_complete = true;
  std::size_t probed = 0;
  for (const device& d : cfg.Devices) {
    if (!probe::is_polled(d)) continue;
    ++probed;
    const probe::device_report report = probe::probe_device(d);
    for (const std::string& e : report.Errors) write_to_stderr(e + "\n");
    write_all(lines_fd, report.Line);
    all_complete = all_complete && report.Complete;
    if (sender && report.Point) {
      const probe::send_outcome sent = sender->send(*report.Point);
      write_to_stderr(sent.Line + "\n");
      all_complete = all_complete && sent.Ok;
    }
  }
  if (probed == 0) {
    write_to_stderr("error: no device to probe: none has protocol \"tcp\"\n");
    return 1;
  }
  return all_complete ? 0 : 1;
}
