// Whether the kernel's clock can be trusted for the time stamps of points.
#pragma once

#include <optional>
#include <string>

namespace fieldpoll::probe {

// Whether an adjtimex() answer says the clock is not synchronised: the clock state
// TIME_ERROR (what the call returned) or the status bit STA_UNSYNC.
bool clock_unsynchronised(int clock_state, int status_bits);

// The warning when the kernel reports so now; nothing when it is synchronised or the
// kernel cannot be asked.
std::optional<std::string> clock_warning();

}  // namespace fieldpoll::probe
