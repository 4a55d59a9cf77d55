// Writing a whole buffer to a file descriptor, unbuffered.
#pragma once

#include <string_view>

#include "base/error.h"

namespace fieldpoll {

// Writes all of `text` to `fd`, resuming after interrupted and partial writes. Fails
// with the platform's error text, or "wrote nothing" when the descriptor takes no byte.
status write_all(int fd, std::string_view text);

// write_all to standard error; a lost line there has nowhere else to be reported.
void write_to_stderr(std::string_view text);

}  // namespace fieldpoll
