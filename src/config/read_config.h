// Loading the configuration file into config_cache.
#pragma once

#include <string>

#include "config/config.h"
#include "config/decode_config.h"

namespace fieldpoll {

// Filled once by read_config, only read afterwards.
extern config config_cache;

// Reads the file named by config_path into config_cache; failures only go to the log.
void read_config();

// The same for any path and record: "Unable to read <path>" if the file cannot be read,
// "Unable to evaluate config data" if its text does not decode cleanly; `notes` (if
// given) as decode_config fills them, and why the file could not be read. Each device
// then carries the configuration's tags beneath its own (merge_common_tags).
void load_config(const std::string& path, config& into, config_notes* notes = nullptr);

}  // namespace fieldpoll
