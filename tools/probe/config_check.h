// The configuration gate: whether the collector would poll at least one device and every
// write could succeed, decided from the file alone, without contacting anything.
#pragma once

#include <string>
#include <vector>

#include "base/error.h"
#include "config/config.h"
#include "config/decode_config.h"

namespace fieldpoll::probe {

struct check_report {
  // One line each, beginning "error: ", without a line break: every reason the site
  // would fail. Empty when it would not.
  std::vector<std::string> Faults;
  // One line each, beginning "warning: ": what the collector leaves out at start-up
  // (values out of their range) while it still polls the rest.
  std::vector<std::string> Warnings;
  // The file was read and was JSON: `Config` holds what the collector would load (values
  // of the wrong type left out, as it leaves them) and `Notes` what decoding saw.
  bool Decoded = false;
  config Config;
  config_notes Notes;
};

// The faults of the configuration file `path`, given its content or why it could not be
// read: the file unreadable (the system's reason), not JSON (line, column and the text
// there), values of the wrong type (their key path and what was found), store settings
// with which every write fails, no device left to poll. Values out of their range on polled
// devices (as the collector logs them at start-up) are warnings.
check_report check_config(const std::string& path, const result<std::string>& text);

// Why the collector logs "Unable to evaluate config data" for the file `path`, from the
// decoder's notes: where the text stops being JSON, or each value of the wrong type. One
// line each, without a line break or a prefix; none when it decoded cleanly.
std::vector<std::string> evaluation_faults(const std::string& path, const config_notes& notes);

}  // namespace fieldpoll::probe
