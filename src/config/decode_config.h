// Decoding of the configuration file's JSON text into the records.
#pragma once

#include <string_view>

#include "base/error.h"
#include "config/config.h"

namespace fieldpoll {

// Decodes `text` over `into`. A syntax error fills nothing. A value of the wrong type
// (or a number out of its field's range) leaves its field as it was, the rest is still
// decoded, and the result is then a failure. Top-level null fills nothing and succeeds.
status decode_config(std::string_view text, config& into);

}  // namespace fieldpoll
