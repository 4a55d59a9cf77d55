// The command line of fieldpoll-probe: -c CONFIG, or help.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fieldpoll::probe {

struct probe_options {
  std::string ConfigPath;
  bool Help = false;
};

inline constexpr std::string_view usage_text =
    "Usage: fieldpoll-probe -c CONFIG\n"
    "Reads every register of every device in CONFIG once, as fieldpoll does, and prints\n"
    "the line of line protocol fieldpoll would send for each device. The store is not\n"
    "contacted. Exit status 0 when every device answered every register, 1 otherwise.\n"
    "  -c CONFIG   the configuration file (required)\n"
    "  -h, -help   this text\n";

// The arguments after the program name. -c takes its value after "=" or as the next
// argument; one or two leading dashes; the last -c wins. Help ends parsing.
result<probe_options> parse_probe_options(std::span<const std::string_view> args);

}  // namespace fieldpoll::probe
