// Letter case and white space of ASCII text, the same whatever the locale: for protocol
// names and settings, never for text meant to be read.
#pragma once

#include <string>
#include <string_view>

namespace fieldpoll {

// Space, tab, line feed, vertical tab, form feed, carriage return.
bool is_ascii_space(char c);

// `text` without ASCII white space at either end.
std::string_view trim_ascii_space(std::string_view text);

// A to Z as a to z; every other byte unchanged.
char ascii_lower(char c);
std::string ascii_lower(std::string_view text);

// Equal when lowered as above.
bool equal_ascii_fold(std::string_view a, std::string_view b);

}  // namespace fieldpoll
