// Reading a whole file into memory, bounded in size and never waiting for a writer that
// is not there.
#pragma once

#include <cstddef>
#include <string>

#include "base/error.h"

namespace fieldpoll {

// The largest file a program of the project reads whole (a configuration, a register map).
inline constexpr std::size_t whole_file_limit = 64 * 1024 * 1024;

// The whole content of `path`, or an error with the reason: the system's text (e.g. "Is a
// directory"), "larger than N bytes" or "no writer on the FIFO". A regular file larger
// than `limit` is refused without reading it; anything else that gives more than `limit`
// bytes (a character device such as /dev/zero) is refused once it has. A FIFO or pipe is
// read to its end when it has a writer and refused at once when it has none.
result<std::string> read_whole_file(const std::string& path, std::size_t limit = whole_file_limit);

}  // namespace fieldpoll
