/*
 * Helpers for tests that watch a running process through /proc and sift what it sent or logged.
 */
#include "reliability/collector_harness.h"

#include <cctype>
#include <filesystem>
#include <sstream>

namespace fieldpoll::test {

// Throws if the directory cannot be opened, for instance because the process is gone.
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
    // The number is in kB; stoul skips the blanks before it and stops at the unit.
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  }
  return 0;
}

std::string descriptor_target(pid_t pid, int fd) {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(
      "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(fd), ec);
  // A descriptor that is not open gives an empty string, not an exception.
  return ec ? std::string() : target.string();
}

std::vector<sent_line> points_of(const scripted_http_server& store, std::string_view measurement) {
  std::vector<sent_line> out;
  for (const auto& r : store.requests()) {
    // Bodies that do not parse as a sent line are left out, and the order of the requests is kept.
    auto p = parse_sent_line(r.Body);
    if (p && p->Measurement == measurement) out.push_back(*p);
  }
  return out;
}

std::string case_name(const char* title) {
  std::string name;
  for (const char* p = title; *p; ++p) {
    // The cast matters because isalnum is undefined for negative char values.
    if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
  }
  return name;
}

std::size_t count_lines_with(const std::string& text, std::string_view needle) {
  std::size_t n = 0;
  std::istringstream lines(text);
  // Adds one per matching line, however often the needle occurs in it.
  for (std::string line; std::getline(lines, line);) n += line.find(needle) != std::string::npos;
  return n;
}

}  // namespace fieldpoll::test
