// The text of a JSON string literal whose syntax has already been checked.
#pragma once

#include <string>
#include <string_view>

namespace fieldpoll::json {

// Decodes the bytes between the quotes: resolves every escape, turns each escaped
// surrogate without its partner and each byte that is not part of valid UTF-8 into U+FFFD.
std::string decode_string(std::string_view raw);

}  // namespace fieldpoll::json
