#include "config/json_number.h"

#include <charconv>
#include <system_error>

namespace fieldpoll {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether a JSON number that is out of float (or double) range lies above 1 (an overflow)
// rather than below it (an underflow). Such numbers are beyond 1e38 or below 1e-45 (1e308,
// 1e-324), so the decimal exponent of the leading digit, saturated, is all it takes.
bool is_beyond_one(std::string_view number) {
  std::size_t at = number[0] == '-' ? 1 : 0;
  const std::size_t int_start = at;
  while (at < number.size() && is_digit(number[at])) ++at;
  const bool int_nonzero = number[int_start] != '0';
  long long exponent = int_nonzero ? static_cast<long long>(at - int_start) : 0;
  if (at < number.size() && number[at] == '.') {
    ++at;
    if (!int_nonzero) {
      while (at < number.size() && number[at] == '0') ++at, --exponent;
    }
    while (at < number.size() && is_digit(number[at])) ++at;
  }
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    const bool negative = number[at] == '-';
    if (number[at] == '-' || number[at] == '+') ++at;
    long long written = 0;
    for (; at < number.size(); ++at) {
      if (written < 1'000'000'000) written = written * 10 + (number[at] - '0');
    }
    exponent += negative ? -written : written;
  }
  return exponent > 0;
}

}  // namespace

std::optional<std::int64_t> integer_from_json(std::string_view number) {
  std::int64_t n = 0;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, n);
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return n;
}

namespace {

// The nearest float or double; a magnitude too small for it is a zero of its sign, one too
// large is no value.
template <class Floating>
std::optional<Floating> floating_from_json(std::string_view number) {
  Floating f = 0;
  const char* end = number.data() + number.size();
  const auto [ptr, ec] = std::from_chars(number.data(), end, f, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    if (is_beyond_one(number)) return std::nullopt;
    return number[0] == '-' ? -Floating(0) : Floating(0);
  }
  if (ec != std::errc{} || ptr != end) return std::nullopt;
  return f;
}

}  // namespace

std::optional<float> float_from_json(std::string_view number) { return floating_from_json<float>(number); }

std::optional<double> double_from_json(std::string_view number) { return floating_from_json<double>(number); }

}  // namespace fieldpoll
