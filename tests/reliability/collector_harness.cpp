#include "reliability/collector_harness.h"

#include <dirent.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fieldpoll::test {

std::string fault_config(std::int64_t sample_rate, int store_port, const std::vector<fault_device>& devices) {
  std::ostringstream j;
  j << "{\"sample_rate\": " << sample_rate << ", \"influxdb_host\": \"127.0.0.1\", \"influxdb_port\": "
    << store_port << ", \"influxdb_token\": \"t0ken\", \"devices\": [";
  for (std::size_t d = 0; d < devices.size(); ++d) {
    const fault_device& dev = devices[d];
    j << (d ? "," : "") << "{\"name\": \"" << dev.Name
      << "\", \"modbus\": {\"protocol\": \"tcp\", \"host\": \"127.0.0.1\", \"port\": " << dev.Port
      << "}, \"registers\": [";
    for (std::size_t r = 0; r < dev.Registers.size(); ++r) {
      const fault_register& reg = dev.Registers[r];
      j << (r ? "," : "") << "{\"name\": \"" << reg.Name << "\", \"address\": " << reg.Address
        << ", \"quantity\": " << reg.Quantity << ", \"factor\": " << reg.Factor << "}";
    }
    j << "]}";
  }
  j << "]}";
  return j.str();
}

namespace {

std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text == nullptr ? "" : text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

collector_process::collector_process(const std::string& config) : collector_process(config, options{}) {}

collector_process::collector_process(const std::string& config, const options& opts) {
  std::string templ = "/tmp/fieldpoll-fault-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  dir_ = templ;
  const std::string path = dir_ + "/config.json";
  std::ofstream(path) << config;
  std::vector<std::string> argv = opts.Prefix;
  for (auto& w : words(::getenv("FIELDPOLL_COLLECTOR_WRAPPER"))) argv.push_back(w);
  argv.insert(argv.end(), {FIELDPOLL_BIN, "-c", path});
  child_process::options child = opts.Child;
  // The store is on loopback: no proxy of the test's environment may sit in between.
  child.env.insert(child.env.begin(), {"http_proxy=", "HTTP_PROXY=", "all_proxy=", "ALL_PROXY="});
  process_ = std::make_unique<child_process>(argv, child);
}

collector_process::~collector_process() {
  process_.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> collector_process::messages() const {
  std::vector<std::string> out;
  std::istringstream lines(err());
  for (std::string line; std::getline(lines, line);) {
    // "HH:MM:SS PATH:LINE: message"; the path holds no ": ".
    const std::size_t at = line.size() > 9 ? line.find(": ", 9) : std::string::npos;
    if (at != std::string::npos) out.push_back(line.substr(at + 2));
  }
  return out;
}

std::size_t collector_process::count_messages(std::string_view prefix) const {
  std::size_t n = 0;
  for (const auto& m : messages()) n += m.starts_with(prefix);
  return n;
}

bool collector_process::wait_for_messages(std::string_view prefix, std::size_t count,
                                          std::chrono::milliseconds limit) const {
  return wait_until([&] { return count_messages(prefix) >= count; }, limit);
}

std::size_t open_descriptors(pid_t pid) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    ++n;
  }
  return n;
}

std::size_t resident_kib(pid_t pid) {
  std::istringstream status(read_file("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

std::string descriptor_target(pid_t pid, int fd) {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
  return ec ? std::string() : target.string();
}

std::optional<std::string> stored_point::field(std::string_view name) const {
  for (const auto& f : Fields) {
    const std::size_t eq = f.find('=');
    if (f.substr(0, eq) == name) return f.substr(eq + 1);
  }
  return std::nullopt;
}

std::optional<stored_point> parse_point(const std::string& body) {
  // Names in these tests carry no escapes: "MEASUREMENT F=V,F=V TIME\n".
  if (body.empty() || body.back() != '\n') return std::nullopt;
  const std::size_t a = body.find(' ');
  const std::size_t b = body.rfind(' ');
  if (a == std::string::npos || a == b) return std::nullopt;
  stored_point p;
  p.Measurement = body.substr(0, a);
  std::istringstream fields(body.substr(a + 1, b - a - 1));
  for (std::string f; std::getline(fields, f, ',');) p.Fields.push_back(f);
  p.TimeNs = std::stoll(body.substr(b + 1));
  return p;
}

std::vector<stored_point> points_of(const scripted_http_server& store, std::string_view measurement) {
  std::vector<stored_point> out;
  for (const auto& r : store.requests()) {
    auto p = parse_point(r.Body);
    if (p && p->Measurement == measurement) out.push_back(*p);
  }
  return out;
}

std::size_t count_lines_with(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) n += line.find(needle) != std::string::npos;
  return n;
}

}  // namespace fieldpoll::test
