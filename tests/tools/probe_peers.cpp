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
  const temp_file map_file(map);
  process_ = std::make_unique<child_process>(
      std::vector<std::string>{FIELDPOLL_SIM_BIN, "-listen", "127.0.0.1:0", "-map", map_file.path(), "-unit", "85"});
  const std::string marker = "listening on 127.0.0.1:";
  wait_until([&] { return process_->stderr_text().find(marker) != std::string::npos; }, 10s);
  const std::string log = process_->stderr_text();
  if (const auto at = log.find(marker); at != std::string::npos) port_ = std::stoi(log.substr(at + marker.size()));
}

temp_file::temp_file(std::string_view text, mode_t mode) : path_(dir_.write("config.json", text)) {
  ::chmod(path_.c_str(), mode);
}

std::string with_port(std::string text, int port) {
  const std::string number = std::to_string(port);
  for (auto at = text.find("PORT"); at != std::string::npos; at = text.find("PORT", at + number.size())) {
    text.replace(at, 4, number);
  }
  return text;
}

run_result run_probe(const std::vector<std::string>& args, std::chrono::milliseconds limit) {
  std::vector<std::string> argv = {FIELDPOLL_PROBE_BIN};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_to_end(argv, limit);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

timed_line split_time(const std::string& line) {
  const auto space = line.rfind(' ');
  if (space == std::string::npos) return {line, -1};
  const std::string digits = line.substr(space + 1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return {line, -1};
  return {line.substr(0, space), std::stoll(digits)};
}

}  // namespace fieldpoll::test
