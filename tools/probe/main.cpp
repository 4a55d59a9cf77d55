// fieldpoll-probe: reads every configured register once, as fieldpoll does, and prints the
// line fieldpoll would send for each device; on request sends it too, or reads raw registers.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/read_file.h"
#include "base/write_all.h"
#include "config/config.h"
#include "config/read_config.h"
#include "poll/remote.h"
#include "probe/clock_warning.h"
#include "probe/config_check.h"
#include "probe/config_warnings.h"
#include "probe/device_probe.h"
#include "probe/pass_budget.h"
#include "probe/probe_options.h"
#include "probe/raw_mode.h"
#include "probe/site_cost_warnings.h"
#include "probe/store_name_warnings.h"
#include "probe/store_send.h"
#include "probe/store_settings_warnings.h"
#include "store/write_api.h"

namespace {

// Returns the full st_mode, file type bits included; config_warnings() masks them off. Nothing is
// returned when stat() fails, which turns the permission check off.
std::optional<unsigned> file_mode(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return static_cast<unsigned>(st.st_mode);
}

// -check: the warnings that leave the site working, then every reason it would fail.
int run_check(const std::string& path) {
  using namespace fieldpoll;
  // A read failure is passed on as it is, and check_config() turns it into a fault.
  const probe::check_report report = probe::check_config(path, read_whole_file(path));
  // Without decoded JSON there is no configuration to examine, and just the faults collected so
  // far are printed.
  if (report.Decoded) {
    if (const auto clock = probe::clock_warning()) write_to_stderr(*clock + "\n");
    for (const std::string& w : probe::config_warnings(report.Config, report.Notes, path, file_mode(path))) {
      write_to_stderr(w + "\n");
    }
    for (const std::string& w : probe::site_cost_warnings(report.Config, probe::hard_descriptor_limit())) {
      write_to_stderr(w + "\n");
    }
  }
  for (const std::string& w : report.Warnings) write_to_stderr(w + "\n");
  for (const std::string& f : report.Faults) write_to_stderr(f + "\n");
  // Warnings alone leave the exit status at 0.
  return report.Faults.empty() ? 0 : 1;
}

}  // namespace

// Exit status 2 means unusable arguments. Status 1 means that something the run needed did not
// work, such as a read, a send or a store setting, and 0 that the run succeeded.
int main(int argc, char** argv) {
  using namespace fieldpoll;
  // Skips the program name. The test on `argc` keeps the range valid when the argument vector is
  // empty, where `argv + 1` would lie beyond `argv + argc`.
  const std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto options = probe::parse_probe_options(args);
  if (!options) {
    write_to_stderr(options.failure().text() + "\n" + std::string(probe::usage_text));
    return 2;
  }
  // Nothing sensible to do about a lost output line.
  if (options.value().Help) {
    (void)write_all(STDOUT_FILENO, probe::usage_text);
    return 0;
  }
  const std::string& path = options.value().ConfigPath;
  if (options.value().Check) return run_check(path);

  // Standard output carries only the lines or the table; the Modbus client's own lines,
  // which fieldpoll writes to standard output, go to standard error here.
  if (options.value().Raw) {
    // Raw mode returns before the configuration is loaded below. The table goes to the first sink
    // and the other messages to the second.
    return probe::run_raw_mode(
        options.value(), [](std::string_view text) { (void)write_all(STDOUT_FILENO, text); }, write_to_stderr);
  }

  config cfg;
  config_notes notes;
  load_config(path, cfg, &notes);
  // Load problems are warnings here, unlike under -check, and the run goes on with whatever was
  // loaded.
  if (notes.ReadFailure) write_to_stderr("warning: " + path + " cannot be read: " + *notes.ReadFailure + "\n");
  for (const std::string& f : probe::evaluation_faults(path, notes)) write_to_stderr("warning: " + f + "\n");
  if (const auto clock = probe::clock_warning()) write_to_stderr(*clock + "\n");
  // Store settings with which every write fails come first: they fail the run.
  const std::vector<std::string> store_faults = probe::store_settings_warnings(cfg);
  for (const std::string& w : store_faults) write_to_stderr("warning: " + w + "\n");
  for (const std::string& w : probe::config_warnings(cfg, notes, path, file_mode(path))) {
    write_to_stderr(w + "\n");
  }
  for (const std::string& w : probe::site_cost_warnings(cfg, probe::hard_descriptor_limit())) write_to_stderr(w + "\n");
  std::optional<probe::store_sender> sender;
  if (options.value().Send) {
    // The store client is set up before the sender that relies on it is built.
    init_store_client();
    sender.emplace(cfg);
    if (const std::string to = sender->destination(); !to.empty()) write_to_stderr(to + "\n");
  }

  bool all_complete = true;
  std::size_t probed = 0;
  std::vector<probe::device_time> times;
  for (const device& d : cfg.Devices) {
    if (!poll::is_polled(d)) continue;
    ++probed;
    // The measured time spans connecting, reading and encoding, but not the sending further down,
    // so the store's speed doesn't distort the pass times. A steady clock is used because
    // adjustments of the system time don't affect it.
    const auto started = std::chrono::steady_clock::now();
    const probe::device_report report = probe::probe_device(d, write_to_stderr);
    // An empty line means the connection failed, and such a device has no pass time to judge. The
    // stored pointer refers into `cfg.Devices`, which must not change before the budget lines are
    // made.
    if (!report.Line.empty()) times.push_back({&d, std::chrono::steady_clock::now() - started, report.TimedOut});
    for (const std::string& w : report.Warnings) write_to_stderr(w + "\n");
    for (const std::string& e : report.Errors) write_to_stderr(e + "\n");
    // Notes and line go out in one call, keeping the notes directly ahead of the line they
    // concern.
    if (!report.Line.empty()) (void)write_all(STDOUT_FILENO, probe::store_name_notes(d) + report.Line);
    all_complete = all_complete && report.Complete;
    // The point is passed to the sender whenever the device was connected, even if some reads
    // failed. The incomplete report has already settled the exit status by then.
    if (sender && report.Point) {
      const probe::send_outcome sent = sender->send(*report.Point);
      write_to_stderr(sent.Line + "\n");
      all_complete = all_complete && sent.Ok;
    }
  }
  for (const std::string& line : probe::pass_budget_lines(times, cfg.SampleRate)) write_to_stderr(line + "\n");
  // A run that probed nothing must not pass for a success, although `all_complete` is still true
  // here.
  if (probed == 0) {
    write_to_stderr("error: no device to probe: none has protocol \"tcp\"\n");
    return 1;
  }
  return all_complete && store_faults.empty() ? 0 : 1;
}
