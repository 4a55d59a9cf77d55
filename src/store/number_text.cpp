#include "store/number_text.h"

#include <charconv>
#include <string_view>

namespace fieldpoll {

std::string number_text(double value) {
  // Scientific form without a precision gives the shortest round-trip digits and their
  // exponent ("d.ddde±x"); the fixed forms would print every exact digit instead.
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  if (ec != std::errc()) return "0";  // unreachable: 64 bytes hold any double
  const std::string_view sci(buffer, static_cast<std::size_t>(end - buffer));

  std::string out;
  std::size_t i = 0;
  if (sci[i] == '-') {
    out.push_back('-');
    ++i;
  }
  const std::size_t e_pos = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < e_pos; ++k) {
    if (sci[k] != '.') digits.push_back(sci[k]);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::size_t exp_from = e_pos + 1;
  if (sci[exp_from] == '+') ++exp_from;  // from_chars takes a minus sign only
  int exponent = 0;
  std::from_chars(sci.data() + exp_from, sci.data() + sci.size(), exponent);

  // The decimal point goes after `point_at` digits; pad with zeros on either side as needed.
  const long point_at = exponent + 1;
  const long count = static_cast<long>(digits.size());
  if (point_at <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point_at), '0');
    out += digits;
  } else if (point_at >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(point_at - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(point_at));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(point_at));
  }
  return out;
}

}  // namespace fieldpoll
