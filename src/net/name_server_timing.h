// How long a lookup waits for a name server and how often it asks, as resolv.conf's
// "options timeout:N attempts:N" (and RES_OPTIONS) set them for the system's resolver.
// c-ares reads the rest of resolv.conf itself but not these two.
#pragma once

#include <chrono>
#include <string_view>

namespace fieldpoll::net {

struct name_server_timing {
  std::chrono::milliseconds Timeout{5000};  // the first try's; later rounds wait longer
  int Attempts = 2;                         // rounds over the name servers
  bool operator==(const name_server_timing&) const = default;
};

// The timing of a resolv.conf with text `resolv_conf` and a RES_OPTIONS variable
// `res_options` (empty when unset), with glibc's rules: later options win, the variable
// over the file; a timeout is capped at 30 s and at least 1 s, attempts at 5 and at least 1.
name_server_timing parse_name_server_timing(std::string_view resolv_conf, std::string_view res_options);

}  // namespace fieldpoll::net
