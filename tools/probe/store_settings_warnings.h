// Store settings with which every write fails, and what to write instead.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace fieldpoll::probe {

// Each a reason why every write fails, without a line break or a "warning: " / "error: "
// in front (the caller says which it is), for influxdb_host and influxdb_port: white
// space around the host, an empty host, a scheme in it (fieldpoll always writes "http://"
// itself and speaks plain HTTP only), a port in it, a bare IPv6 address, a port outside 1
// to 65535, an empty influxdb_org or influxdb_bucket; and, when none of these is the
// cause, a server URL the writer cannot build.
// Every line about the host ends in the same advice: what to write once all is mended.
std::vector<std::string> store_settings_warnings(const config& cfg);

}  // namespace fieldpoll::probe
