// fieldpoll-probe -raw: the registers of one device, from the configuration or an address.
#pragma once

#include <functional>
#include <string_view>

#include "modbus/modbus_client.h"
#include "probe/probe_options.h"

namespace fieldpoll::probe {

// Reads `options.Raw` from the device named by -device in the configuration (its host
// and port, whatever its protocol) or from -host, prints the table through `print` and
// errors on standard error; the client's own lines go to `client_lines`. Gives the exit
// status: 0 when every register was read, 1 otherwise (also when the configuration has
// no device of that name; the first of several of that name is read).
int run_raw_mode(const probe_options& options, const std::function<void(std::string_view)>& print,
                 const modbus::line_sink& client_lines);

}  // namespace fieldpoll::probe
