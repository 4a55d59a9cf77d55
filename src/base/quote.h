// Quoting a text for messages, so that every byte of it shows.
#pragma once

#include <string>
#include <string_view>

namespace fieldpoll {

// `text` in double quotes, with quotes, backslashes and control bytes escaped by backslashes.
std::string quote(std::string_view text);

}  // namespace fieldpoll
