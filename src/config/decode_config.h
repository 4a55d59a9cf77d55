// Decoding of the configuration file's JSON text into the records.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "config/config.h"

namespace fieldpoll {

// What the text said beyond the values it gave the records.
struct config_notes {
  // [device][register]: the register's "factor" was written with a value other than null
  // (a missing factor and a written 0 both leave Factor at 0).
  std::vector<std::vector<bool>> FactorWritten;
  bool factor_written(std::size_t device_index, std::size_t register_index) const;
  // Why the file could not be read (the platform's text, e.g. "Permission denied"); set
  // by load_config, which logs only that it could not.
  std::optional<std::string> ReadFailure;
};

// Decodes `text` over `into`, and notes what `notes` (if given) asks for. A syntax error fills nothing. A value of the wrong type
// (or a number out of its field's range) leaves its field as it was, the rest is still
// decoded, and the result is then a failure. Top-level null fills nothing and succeeds.
status decode_config(std::string_view text, config& into, config_notes* notes = nullptr);

}  // namespace fieldpoll
