#include "store/float_text.h"

#include <algorithm>
#include <charconv>

namespace fieldpoll {

void append_number_text(std::string& out, double value) {
  // Scientific form without a precision gives the shortest round-trip digits and their
  // exponent ("d.ddde±x"); the fixed forms would print every exact digit instead.
  char buffer[32];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return;  // unreachable: 32 bytes hold any double
  const char* at = buffer;
  if (*at == '-') {
    out.push_back('-');
    ++at;
  }
  const char* e_pos = std::find(at, static_cast<const char*>(end), 'e');
  char digits[24];
  std::size_t count = 0;
  for (const char* c = at; c < e_pos; ++c) {
    if (*c != '.') digits[count++] = *c;
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  const char* exp_from = e_pos + 1;
  if (*exp_from == '+') ++exp_from;  // from_chars takes a minus sign only
  int exponent = 0;
  std::from_chars(exp_from, end, exponent);

  // The decimal point goes after `point_at` digits; pad with zeros on either side as needed.
  const long point_at = exponent + 1;
  const auto whole = static_cast<long>(count);
  if (point_at <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point_at), '0');
    out.append(digits, count);
  } else if (point_at >= whole) {
    out.append(digits, count);
    out.append(static_cast<std::size_t>(point_at - whole), '0');
  } else {
    out.append(digits, static_cast<std::size_t>(point_at));
    out.push_back('.');
    out.append(digits + point_at, count - static_cast<std::size_t>(point_at));
  }
}

std::string number_text(double value) {
  std::string out;
  append_number_text(out, value);
  return out;
}

}  // namespace fieldpoll
