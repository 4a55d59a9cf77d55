// What a device's reading does after a register: go on with the next, or stop.
#pragma once

namespace fieldpoll::poll {

enum class poll_step { go_on, stop };

}  // namespace fieldpoll::poll
