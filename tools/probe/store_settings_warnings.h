// Store settings with which every write fails, and what to write instead.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace fieldpoll::probe {

// One "warning: ..." line each for influxdb_host and influxdb_port: white space around the
// host, an empty host, a scheme in it (fieldpoll always writes "http://" itself and speaks
// plain HTTP only), a port in it, a bare IPv6 address, a port outside 1 to 65535; and,
// when none of these is the cause, a server URL the writer cannot build.
std::vector<std::string> store_settings_warnings(const config& cfg);

}  // namespace fieldpoll::probe
