/*
 * Starts from the default timing and overwrites it word by word, first from the options lines of
 * the file text, then from the variable's text. Both go through apply_options, so the same
 * clamping holds for each source and the last setting wins.
 */
#include "net/name_server_timing.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace fieldpoll::net {

namespace {

constexpr int max_timeout_s = 30;
constexpr int max_attempts = 5;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The leading decimal digits of `text` as glibc's atoi reads them; 0 without any.
int leading_number(std::string_view text) {
  int value = 0;
  const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for int becomes the largest int, so the caller's clamp turns it into the
  // upper bound instead of the lower.
  if (parsed.ec == std::errc::result_out_of_range) return std::numeric_limits<int>::max();
  return parsed.ec == std::errc() ? value : 0;
}

// Applies the words of one options list ("timeout:1 attempts:3 rotate").
void apply_options(std::string_view words, name_server_timing& timing) {
  std::size_t at = 0;
  while (at < words.size()) {
    while (at < words.size() && is_blank(words[at])) ++at;
    // Trailing blanks leave an empty word here, which matches neither prefix and ends the loop.
    std::size_t end = at;
    while (end < words.size() && !is_blank(words[end])) ++end;
    const std::string_view word = words.substr(at, end - at);
    at = end;
    if (word.starts_with("timeout:")) {
      // "timeout:90" gives 30 s; "timeout:0" and "timeout:x" both give 1 s.
      const int s = std::clamp(leading_number(word.substr(8)), 1, max_timeout_s);
      timing.Timeout = std::chrono::seconds(s);
    } else if (word.starts_with("attempts:")) {
      timing.Attempts = std::clamp(leading_number(word.substr(9)), 1, max_attempts);
    }
  }
}

}  // namespace

name_server_timing parse_name_server_timing(std::string_view resolv_conf, std::string_view res_options) {
  name_server_timing timing;
  std::size_t at = 0;
  while (at < resolv_conf.size()) {
    std::size_t end = resolv_conf.find('\n', at);
    // The last line may lack its newline.
    if (end == std::string_view::npos) end = resolv_conf.size();
    const std::string_view line = resolv_conf.substr(at, end - at);
    at = end + 1;
    // The keyword must start the line and be followed by a blank, so "options2 timeout:1" and an
    // indented line are ignored.
    if (line.starts_with("options") && line.size() > 7 && is_blank(line[7])) apply_options(line.substr(8), timing);
  }
  // Must come after the file, since later words overwrite earlier ones.
  apply_options(res_options, timing);
  return timing;
}

}  // namespace fieldpoll::net
