// The link-recovery decision after a failed read, made in one place from the error text.
#pragma once

#include <string_view>

namespace fieldpoll::poll {

// Texts of a read error that mean the connection itself is gone.
inline constexpr std::string_view error_strings[] = {"connection reset by peer", "broken pipe"};

enum class link_action { keep, reopen };

// Reopen when the error's text holds one of error_strings; keep the connection otherwise.
link_action after_read_failure(std::string_view error_text);

}  // namespace fieldpoll::poll
