#include "end_to_end/collector_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "log/log_text.h"

namespace fieldpoll::test {

std::string config_text(std::int64_t sample_rate, int influxdb_port, const std::vector<device_spec>& devices) {
  std::ostringstream out;
  out << "{\"sample_rate\": " << sample_rate << ", \"influxdb_host\": \"127.0.0.1\", \"influxdb_port\": "
      << influxdb_port << ", \"influxdb_token\": \"end-to-end\", \"devices\": [";
  for (std::size_t d = 0; d < devices.size(); ++d) {
    const device_spec& dev = devices[d];
    out << (d ? ", " : "") << "{\"name\": \"" << dev.Name << "\", \"type\": \"meter\", \"modbus\": "
        << "{\"protocol\": \"tcp\", \"baud_rate\": 9600, \"slave_address\": 1, \"host\": \"127.0.0.1\", \"port\": "
        << dev.Port << "}, \"registers\": [";
    for (std::size_t r = 0; r < dev.Registers.size(); ++r) {
      const register_spec& reg = dev.Registers[r];
      out << (r ? ", " : "") << "{\"name\": \"" << reg.Name << "\", \"type\": \"holding\", \"address\": "
          << reg.Address << ", \"quantity\": " << reg.Quantity;
      if (reg.Factor) out << ", \"factor\": " << *reg.Factor;
      out << ", \"unit\": \"\"}";
    }
    out << "]}";
  }
  out << "]}\n";
  return out.str();
}

collector::collector(const std::string& config) {
  char templ[] = "/tmp/fieldpoll-e2e-XXXXXX";
  if (::mkdtemp(templ) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  const std::string path = dir_ + "/config.json";
  std::ofstream(path) << config;
  // The writer honours proxy variables; these tests talk to loopback peers directly.
  for (const char* name : {"HTTP_PROXY", "http_proxy"}) ::unsetenv(name);
  process_ = std::make_unique<child_process>(std::vector<std::string>{FIELDPOLL_BIN, "-c", path});
}

collector::~collector() {
  process_.reset();
  std::system(("rm -rf '" + dir_ + "'").c_str());
}

std::vector<std::string> collector::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(process_->stderr_text());
  for (std::string line; std::getline(in, line);) lines.push_back(without_clock(line));
  return lines;
}

std::size_t collector::count_logged(std::string_view message) const {
  std::size_t n = 0;
  for (const std::string& line : log_lines()) {
    const auto at = line.find(": ", line.find(".cpp:"));
    if (at != std::string::npos && std::string_view(line).substr(at + 2) == message) ++n;
  }
  return n;
}

bool collector::wait_for_logged(std::string_view message, std::chrono::milliseconds limit, std::size_t count) const {
  return wait_until([&] { return count_logged(message) >= count; }, limit);
}

std::string main_source(std::string_view needle) { return source_of("src/main.cpp", needle); }

std::string read_failure_line(std::string_view error_text) {
  return main_source("\"failed to read: %v\\n\"") + "failed to read: " + std::string(error_text);
}

std::string restart_line() {
  return main_source("\"trying to restart modbus client\"") + "trying to restart modbus client";
}

std::string restart_failure_line(std::string_view error_text) {
  return main_source("\"failed to restart: %v\\n\"") + "failed to restart: " + std::string(error_text);
}

std::string unsupported_quantity_line(std::int64_t quantity) {
  return main_source("\"Unsupported quantity of registers (%d)\"") + "Unsupported quantity of registers (" +
         std::to_string(quantity) + ")";
}

std::string send_failure_line(std::string_view error_text) {
  return main_source("writer.send_point(") + std::string(error_text);
}

std::optional<sent_line> parse_sent_line(const std::string& body) {
  if (body.empty() || body.back() != '\n' || body.find('\n') != body.size() - 1) return std::nullopt;
  const auto first = body.find(' ');
  const auto last = body.rfind(' ');
  if (first == std::string::npos || first == last) return std::nullopt;
  sent_line line;
  line.Measurement = body.substr(0, first);
  line.Fields = body.substr(first + 1, last - first - 1);
  try {
    std::size_t used = 0;
    const std::string time = body.substr(last + 1, body.size() - last - 2);
    line.TimeNs = std::stoll(time, &used);
    if (used != time.size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return line;
}

bool wait_for_listener(int port, std::chrono::milliseconds limit) {
  return wait_until(
      [port] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        ::close(fd);
        return up;
      },
      limit);
}

}  // namespace fieldpoll::test
