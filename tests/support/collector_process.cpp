/*
 * Starts the collector as a child process on a generated configuration and turns its output into
 * values a test can compare. config_text builds the JSON that the constructor writes to a file and
 * passes with -c. The log methods read the child's standard error afresh on each call, so polling
 * them sees new lines as they appear. parse_sent_line handles the other side, splitting a request
 * body received by the store into measurement, fields and time.
 */
#include "support/collector_process.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/log_text.h"

namespace fieldpoll::test {

// Names and hosts go between the quotes unchanged, so callers must pass text without quotes or
// backslashes.
std::string config_text(std::int64_t sample_rate, int store_port, const std::vector<device_spec>& devices) {
  std::ostringstream out;
  out << "{\"sample_rate\": " << sample_rate << ", \"influxdb_host\": \"127.0.0.1\", \"influxdb_port\": "
      << store_port << ", \"influxdb_token\": \"" << store_token << "\", \"devices\": [";
  for (std::size_t d = 0; d < devices.size(); ++d) {
    const device_spec& dev = devices[d];
    // The separator goes before every element but the first, which leaves no trailing comma; an
    // empty list gives "[]".
    out << (d ? ", " : "") << "{\"name\": \"" << dev.Name << "\", \"type\": \"meter\", \"modbus\": "
        << "{\"protocol\": \"tcp\", \"baud_rate\": 9600, \"slave_address\": 1, \"host\": \"" << dev.Host
        << "\", \"port\": " << dev.Port << "}, \"registers\": [";
    for (std::size_t r = 0; r < dev.Registers.size(); ++r) {
      const register_spec& reg = dev.Registers[r];
      out << (r ? ", " : "") << "{\"name\": \"" << reg.Name << "\", \"type\": \"holding\", \"address\": "
          << reg.Address << ", \"quantity\": " << reg.Quantity;
      // Written without quotes, so the text must itself be a JSON number.
      if (reg.Factor) out << ", \"factor\": " << *reg.Factor;
      out << ", \"unit\": \"\"}";
    }
    out << "]}";
  }
  out << "]}\n";
  return out.str();
}

namespace {

// A null pointer, which getenv gives for an unset variable, yields no words. Blanks always split,
// as quotes have no special meaning here.
std::vector<std::string> words(const char* text) {
  std::vector<std::string> out;
  std::istringstream in(text == nullptr ? "" : text);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace

collector_process::collector_process(const std::string& config) : collector_process(config, options{}) {}

collector_process::collector_process(const std::string& config, const options& opts) {
  const std::string path = dir_.write("config.json", config);
  std::vector<std::string> argv = opts.Prefix;
  // The wrapper goes between the prefix and the program: prefix "ip netns exec NS" and wrapper
  // "valgrind -q" run "ip netns exec NS valgrind -q COLLECTOR -c FILE".
  for (auto& w : words(::getenv("FIELDPOLL_COLLECTOR_WRAPPER"))) argv.push_back(w);
  argv.insert(argv.end(), {FIELDPOLL_BIN, "-c", path});
  child_process::options child = opts.Child;
  // The store is on loopback: no proxy of the test's environment may sit in between.
  child.env.insert(child.env.begin(), {"http_proxy=", "HTTP_PROXY=", "all_proxy=", "ALL_PROXY="});
  process_ = std::make_unique<child_process>(argv, child);
}

collector_process::~collector_process() = default;

std::vector<std::string> collector_process::log_lines() const {
  std::vector<std::string> lines;
  std::istringstream in(err());
  for (std::string line; std::getline(in, line);) lines.push_back(without_clock(line));
  return lines;
}

std::vector<std::string> collector_process::messages() const {
  std::vector<std::string> out;
  std::istringstream lines(err());
  for (std::string line; std::getline(lines, line);) {
    // "HH:MM:SS PATH:LINE: message"; the path holds no ": ".
    const std::size_t at = line.size() > 9 ? line.find(": ", 9) : std::string::npos;
    // The search starts at 9, just past "HH:MM:SS ", so "12:34:56 a.cpp:7: open: failed" gives
    // "open: failed". Lines without the separator are dropped.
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

std::optional<std::string> sent_line::field(std::string_view name) const {
  for (const auto& f : Fields) {
    const std::size_t eq = f.find('=');
    if (f.substr(0, eq) == name) return f.substr(eq + 1);
  }
  return std::nullopt;
}

std::optional<sent_line> parse_sent_line(const std::string& body) {
  // Exactly one newline, at the very end; two lines in one body are refused.
  if (body.empty() || body.back() != '\n' || body.find('\n') != body.size() - 1) return std::nullopt;
  const auto first = body.find(' ');
  const auto last = body.rfind(' ');
  // Two separate blanks are needed to have three parts.
  if (first == std::string::npos || first == last) return std::nullopt;
  sent_line line;
  line.Measurement = body.substr(0, first);
  line.FieldsText = body.substr(first + 1, last - first - 1);
  std::istringstream fields(line.FieldsText);
  for (std::string f; std::getline(fields, f, ',');) line.Fields.push_back(f);
  try {
    std::size_t used = 0;
    // Leaves out the blank and the newline: in "m f=1 42\n" last is 5 and the size 9, so 2
    // characters, "42", remain.
    const std::string time = body.substr(last + 1, body.size() - last - 2);
    line.TimeNs = std::stoll(time, &used);
    // stoll stops quietly at the first character that is no digit, so "42x" is caught by this
    // length check; an empty or too large number throws instead.
    if (used != time.size()) return std::nullopt;
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return line;
}

}  // namespace fieldpoll::test
