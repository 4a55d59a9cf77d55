// Loading the configuration file into config_cache.
#pragma once

#include <optional>
#include <string>

#include "config/config.h"

namespace fieldpoll {

// Reads the file named by config_path into config_cache; failures only go to the log.
void read_config();

// The same for any path and record: "Unable to read <path>" if the file cannot be read,
// "Unable to evaluate config data" if its text does not decode cleanly.
void load_config(const std::string& path, config& into);

// Its two halves, for a caller that wants the text too. The file's text (bounded in size,
// a FIFO without writer refused at once), or nothing once "Unable to read <path>" is logged.
std::optional<std::string> read_config_text(const std::string& path);
// Decodes `text` into `into`, logging "Unable to evaluate config data" if it does not decode cleanly.
void evaluate_config(const std::string& text, config& into);

}  // namespace fieldpoll
