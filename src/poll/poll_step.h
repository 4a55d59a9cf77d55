// What the poll cycle does next: go on, or end the process with status 1.
#pragma once

namespace fieldpoll::poll {

enum class poll_step { go_on, stop };

// The exit status of a cycle that stopped: a restart from outside is the repair.
inline constexpr int stopped_exit_status = 1;

}  // namespace fieldpoll::poll
