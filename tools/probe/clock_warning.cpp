/*
 * Asks the kernel for its clock state through adjtimex, without changing anything, and turns an
 * unsynchronised answer into one warning line for the caller to print.
 */
#include "probe/clock_warning.h"

#include <sys/timex.h>

namespace fieldpoll::probe {

bool clock_unsynchronised(int clock_state, int status_bits) {
  return clock_state == TIME_ERROR || (status_bits & STA_UNSYNC) != 0;
}

std::optional<std::string> clock_warning() {
  struct timex now {};  // modes 0: only asks, needs no privilege
  const int state = ::adjtimex(&now);
  // A negative state is a failed call; it is tested first because now.status then holds no answer
  // to judge.
  if (state < 0 || !clock_unsynchronised(state, now.status)) return std::nullopt;
  return "warning: the kernel reports the system clock as not synchronised: fieldpoll drops points stamped "
         "before the time it was built, and stamps the others with whatever time the clock shows; make the service wait for "
         "time-sync.target, with systemd-time-wait-sync.service enabled so that the target waits for a real "
         "synchronisation";
}

}  // namespace fieldpoll::probe
