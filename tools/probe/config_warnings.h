// The configuration traps that fieldpoll runs into without a word: found before probing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "json/json.h"

namespace fieldpoll::probe {

// Whether fieldpoll polls the device at all: its protocol is exactly "tcp".
bool is_polled(const device& d);

// One line per trap, each beginning "warning: ", without a line break:
// devices left out by their protocol, a sample_rate of 0 or less, store settings that
// never work, names the store refuses, drops or changes, duplicate register names, registers without a factor or with factor 0,
// quantities other than 1 or 2, and a token in a file that other users can read.
// `document` is the file's JSON (to tell a missing factor from a written 0; may be null),
// `file_mode` the file's permission bits when known. Registers of devices that are
// left out are not examined: fieldpoll never reads them.
std::vector<std::string> config_warnings(const config& cfg, const json::value* document,
                                         const std::string& path, std::optional<unsigned> file_mode);

// The store's rule for a field key: refused when its escaped form is empty or is two
// bytes beginning with a backslash (an empty name, or one character that needs escape).
bool field_name_refused(const std::string& name);
// The store's rule for a measurement: refused when its escaped form is empty.
bool measurement_refused(const std::string& name);

}  // namespace fieldpoll::probe
