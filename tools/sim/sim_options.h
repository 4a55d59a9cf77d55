// The command line of fieldpoll-sim.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fieldpoll::sim {

inline constexpr std::string_view usage_text =
    "Usage: fieldpoll-sim -map FILE [-listen HOST:PORT] [-unit N]\n"
    "  -map FILE          JSON register map to serve (required)\n"
    "  -listen HOST:PORT  address to listen on (default 127.0.0.1:1502); port 0 picks a free\n"
    "                     port, an empty host all addresses, [ADDRESS]:PORT an IPv6 address\n"
    "  -unit N            answer only requests to unit identifier N (0 to 255); default: any\n"
    "  -h, -help          print this text\n";

struct sim_options {
  std::string MapPath;
  std::string Host = "127.0.0.1";  // empty: every local address
  std::uint16_t Port = 1502;
  std::optional<std::uint8_t> UnitId;  // none: every unit is answered
  bool Help = false;
};

// Parses the arguments after the program name: -name VALUE or -name=VALUE, with one
// dash or two. The error text names the offending argument.
result<sim_options> parse_sim_options(std::span<const std::string_view> args);

}  // namespace fieldpoll::sim
