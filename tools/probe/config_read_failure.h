// Why the configuration file cannot be read, which the collector's "Unable to read PATH"
// does not say.
#pragma once

#include <optional>
#include <string>

namespace fieldpoll::probe {

// "open: REASON" or "read: REASON" (the system's text of the failing call, e.g.
// "open: Permission denied", "read: Is a directory"), or nothing when the file opens
// and its first bytes read. Opens without blocking, so a pipe without writer does not hang.
std::optional<std::string> config_read_failure(const std::string& path);

}  // namespace fieldpoll::probe
