// The configuration traps that fieldpoll runs into without a word: found before probing.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config.h"
#include "config/decode_config.h"

namespace fieldpoll::probe {

// One line per trap, each beginning "warning: ", without a line break:
// devices left out by their protocol, a sample_rate of 0 or less, names the store refuses,
// drops or changes, duplicate register names,
// registers without a factor or with factor 0, quantities other than 1 or 2, a
// slave_address that is not the unit asked, a type naming a format the register is not
// read as (key_use_warnings.h), and a token in a file that other users can read.
// `notes` are the loader's (to tell a missing factor from a written 0), `file_mode` the
// file's permission bits when known. Registers of devices that are left out are not
// examined: fieldpoll never reads them. Store settings that doom every write are not
// warnings but faults (store_settings_warnings.h).
std::vector<std::string> config_warnings(const config& cfg, const config_notes& notes, const std::string& path,
                                         std::optional<unsigned> file_mode);

}  // namespace fieldpoll::probe
