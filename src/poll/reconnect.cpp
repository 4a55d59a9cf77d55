/*
 * Searches the error text for each known fragment, case-sensitively; one hit is enough for a
 * reopen.
 */
#include "poll/reconnect.h"

namespace fieldpoll::poll {

link_action after_read_failure(std::string_view error_text) {
  for (const std::string_view error_string : error_strings) {
    if (error_text.find(error_string) != std::string_view::npos) return link_action::reopen;
  }
  return link_action::keep;
}

}  // namespace fieldpoll::poll
