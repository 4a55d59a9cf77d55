// fieldpoll-probe: reads every configured register once, as fieldpoll does, and prints the
// line fieldpoll would send for each device, without contacting the store.
#include <sys/stat.h>
#include <unistd.h>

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
// already reported a text that does not decode.
std::optional<json::value> parse_document(const std::string& text) {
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

  // Read once: a pipe gives its text only once.
  config cfg;
  std::optional<json::value> document;
  if (const std::optional<std::string> text = read_config_text(path)) {
    evaluate_config(*text, cfg);
    document = parse_document(*text);
  }
  for (const std::string& w : probe::config_warnings(cfg, document ? &*document : nullptr, path, file_mode(path))) {
    write_to_stderr(w + "\n");
  }

  // Standard output carries only the lines; the Modbus client's own lines, which
  // fieldpoll writes to standard output, go to standard error here.
  const int lines_fd = ::dup(STDOUT_FILENO);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);

  bool all_complete = true;
  std::size_t probed = 0;
  for (const device& d : cfg.Devices) {
    if (!probe::is_polled(d)) continue;
    ++probed;
    const probe::device_report report = probe::probe_device(d);
    for (const std::string& e : report.Errors) write_to_stderr(e + "\n");
    write_all(lines_fd, report.Line);
    all_complete = all_complete && report.Complete;
  }
  if (probed == 0) {
    write_to_stderr("error: no device to probe: none has protocol \"tcp\"\n");
    return 1;
  }
  return all_complete ? 0 : 1;
}
