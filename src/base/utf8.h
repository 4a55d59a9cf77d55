// UTF-8 decoding and encoding of single code points (RFC 3629: no overlong forms, no
// surrogates, nothing above U+10FFFF).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fieldpoll {

inline constexpr char32_t replacement_char = 0xFFFD;

// Decodes the code point that starts at text[at] and sets `length` to its byte count.
// Returns false, with `length` 1, if the byte there does not begin a valid sequence.
bool decode_utf8(std::string_view text, std::size_t at, char32_t& code, std::size_t& length);

void append_utf8(std::string& out, char32_t code);

}  // namespace fieldpoll
