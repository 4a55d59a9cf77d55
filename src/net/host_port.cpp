/*
 * Takes a dial address apart by position alone, without looking up the host or checking that it is
 * a valid name or IP literal. Splitting leaves the port as text, which parse_port turns into a
 * number in a separate step. Both report failures through address_error, so they share one text
 * form and the configuration kind.
 */
#include "net/host_port.h"

namespace fieldpoll::net {

namespace {

// An address that cannot be used is the configuration's fault: no retry mends it.
error address_error(std::string_view address, std::string_view reason) {
  std::string text = "address ";
  text += address;
  text += ": ";
  text += reason;
  return error(std::move(text), error_kind::configuration);
}

}  // namespace

result<host_port> split_host_port(std::string_view address) {
  // The last colon is the separator, so any earlier one outside brackets makes the address
  // ambiguous. Finding one also proves the address is not empty, which front() below relies on.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string_view::npos) return address_error(address, "missing port in address");
  std::string_view host;
  std::size_t host_start = 0;  // where a '[' would be unexpected
  std::size_t host_end = 0;    // from where a ']' would be unexpected
  if (address.front() == '[') {
    const std::size_t close = address.find(']');
    if (close == std::string_view::npos) return address_error(address, "missing ']' in address");
    if (close + 1 == address.size()) return address_error(address, "missing port in address");
    // The separator must directly follow the bracket. In "[::1]:502" close is 4 and colon 5;
    // "[::1]:5:2" has its last colon at 7 and too many colons, while "[::1]x:502" has no port
    // where one belongs.
    if (close + 1 != colon) {
      return address_error(address, address[close + 1] == ':' ? "too many colons in address"
                                                                : "missing port in address");
    }
    host = address.substr(1, close - 1);
    host_start = 1;
    host_end = close + 1;
  } else {
    host = address.substr(0, colon);
    if (host.find(':') != std::string_view::npos) {
      return address_error(address, "too many colons in address");
    }
  }
  // With brackets, both searches start just past the accepted one, so a second bracket is caught
  // in the host or the port.
  if (address.find('[', host_start) != std::string_view::npos) {
    return address_error(address, "unexpected '[' in address");
  }
  if (address.find(']', host_end) != std::string_view::npos) {
    return address_error(address, "unexpected ']' in address");
  }
  return host_port{std::string(host), std::string(address.substr(colon + 1))};
}

result<std::uint16_t> parse_port(std::string_view port) {
  std::string_view digits = port;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
    if (digits.empty()) return address_error(port, "unknown port");
  }
  std::uint32_t value = 0;
  bool too_big = false;
  for (const char c : digits) {
    if (c < '0' || c > '9') return address_error(port, "unknown port");
    // Once too big, the value stops growing, at 655359 at most, so it cannot overflow. The loop
    // still checks the remaining characters: "99999x" is an unknown port, not an invalid one.
    if (!too_big) {
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      too_big = value > 0xffff;
    }
  }
  // "-0" passes as 0, while "-1" is out of range.
  if (too_big || (negative && value != 0)) return address_error(port, "invalid port");
  return static_cast<std::uint16_t>(value);
}

}  // namespace fieldpoll::net
