// Reading a whole file into memory.
#pragma once

#include <string>

#include "base/error.h"

namespace fieldpoll {

// The file's bytes; the platform's error text (e.g. "Is a directory") when it cannot be
// opened or read to its end.
result<std::string> read_whole_file(const std::string& path);

}  // namespace fieldpoll
