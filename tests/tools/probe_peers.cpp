/*
 * Starts the fieldpoll programs as child processes and cuts what they print into pieces that tests
 * can compare. A sim_device writes its map to a file, starts the simulator and takes the port from
 * its stderr, so port() is settled once the constructor returns. Tests put that port into
 * configuration text with with_port, keep it in a temp_file and pass the path to run_probe. The
 * captured output then goes through the text helpers, several of which build on lines_of.
 */
#include "tools/probe_peers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fieldpoll::test {

using namespace std::chrono_literals;

sim_device::sim_device(const std::string& map) {
  // This file is removed when the constructor returns, so the simulator has to have read it by the
  // time it announces its port.
  const temp_file map_file(map);
  process_ = std::make_unique<child_process>(
      std::vector<std::string>{FIELDPOLL_SIM_BIN, "-listen", "127.0.0.1:0", "-map", map_file.path(), "-unit", "85"});
  const std::string marker = "listening on 127.0.0.1:";
  // After 10 s without the marker the wait gives up and port_ stays 0, which sim_suite::SetUp
  // turns into a failure showing the log.
  wait_until([&] { return process_->stderr_text().find(marker) != std::string::npos; }, 10s);
  const std::string log = process_->stderr_text();
  if (const auto at = log.find(marker); at != std::string::npos) port_ = std::stoi(log.substr(at + marker.size()));
}

// path_ needs dir_, which is declared first and so is built first. The chmod sets the exact mode,
// which the umask would otherwise narrow.
temp_file::temp_file(std::string_view text, mode_t mode) : path_(dir_.write("config.json", text)) {
  ::chmod(path_.c_str(), mode);
}

std::string with_port(std::string text, int port) {
  const std::string number = std::to_string(port);
  // The match is case-sensitive, so the key "influxdb_port" is left alone.
  for (auto at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at + number.size())) {
    text.replace(at, 4, number);
  }
  return text;
}

run_result run_probe(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  return run_probe_under({}, args, limit);
}

run_result run_probe_under(const std::vector<std::string>& launcher, const std::vector<std::string>& args,
                           std::chrono::milliseconds limit) {
  // The launcher comes first and receives the probe as its command; when it is empty, the probe
  // itself is argv[0].
  std::vector<std::string> argv = launcher;
  argv.push_back(FIELDPOLL_PROBE_BIN);
  argv.insert(argv.end(), args.begin(), args.end());
  return run_to_end(argv, limit);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::vector<std::string>> table_cells(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : lines_of(text)) {
    std::istringstream in(line);
    // A blank line still adds a row, without cells, so row numbers equal line numbers.
    std::vector<std::string>& cells = rows.emplace_back();
    for (std::string cell; in >> cell;) cells.push_back(cell);
  }
  return rows;
}

std::vector<std::string> lines_starting_with(const std::string& text, std::string_view start) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with(start)) out.push_back(line);
  }
  return out;
}

std::vector<std::string> warnings_in(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(text)) {
    if (line.starts_with("warning: ") && !line.starts_with(clock_warning_start)) out.push_back(line);
  }
  return out;
}

std::vector<std::string> without_clock_and_pass_time(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(text)) {
    if (!line.starts_with(clock_warning_start) && !line.starts_with(pass_time_start)) out.push_back(line);
  }
  return out;
}

bool lines_match(const std::vector<std::string>& lines, const std::vector<std::string>& expected) {
  if (lines.size() != expected.size()) return false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& want = expected[i];
    const bool prefix = want.ends_with("...");
    if (prefix ? !lines[i].starts_with(want.substr(0, want.size() - 3)) : lines[i] != want) return false;
  }
  return true;
}

timed_line split_time(const std::string& line) {
  // "m v=1 1700" gives {"m v=1", 1700}; a last word with a sign, a dot or a letter leaves the
  // whole line as Head.
  const auto space = line.rfind(' ');
  if (space == std::string::npos) return {line, -1};
  const std::string digits = line.substr(space + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return {line, -1};
  return {line.substr(0, space), std::stoll(digits)};
}

}  // namespace fieldpoll::test
