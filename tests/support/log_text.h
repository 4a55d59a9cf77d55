// Helpers for tests that read diagnostic lines.
#pragma once

#include <fstream>
#include <string>
#include <string_view>

namespace fieldpoll::test {

inline bool is_clock(std::string_view s) {
  const auto digit = [&](std::size_t i) { return s[i] >= '0' && s[i] <= '9'; };
  return s.size() >= 9 && digit(0) && digit(1) && s[2] == ':' && digit(3) && digit(4) && s[5] == ':' && digit(6) &&
         digit(7) && s[8] == ' ' && s.substr(0, 2) <= "23" && s.substr(3, 2) <= "59" && s.substr(6, 2) <= "60";
}

// The line without its leading "HH:MM:SS "; a marker text if it does not start with one.
inline std::string without_clock(std::string_view line) {
  if (!is_clock(line)) return "<no clock in: " + std::string(line) + ">";
  return std::string(line.substr(9));
}

// The number of the first line of `path` that contains `needle`; 0 if none does.
inline int line_number_of(const std::string& path, std::string_view needle) {
  std::ifstream in(path);
  std::string line;
  for (int n = 1; std::getline(in, line); ++n) {
    if (line.find(needle) != std::string::npos) return n;
  }
  return 0;
}

// The "path:line: " part of a line logged from the statement of `file` that holds `needle`.
inline std::string source_of(const std::string& file, std::string_view needle) {
  const std::string path = std::string(FIELDPOLL_SOURCE_DIR) + "/" + file;
  return path + ":" + std::to_string(line_number_of(path, needle)) + ": ";
}

}  // namespace fieldpoll::test
