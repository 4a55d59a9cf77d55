// Preloaded into the collector (LD_PRELOAD), this moves the real-time clock of that
// process alone by FIELDPOLL_CLOCK_SHIFT seconds, so that a test can run it past
// 2038-01-19 while the machine's clock stays as it is. A 32-bit glibc has two entries to
// the clock, and both are answered: __clock_gettime64, which a program built with a 64-bit
// time_t calls, and clock_gettime with a 32-bit time_t, which older code (and Debian 12
// armhf's C++ runtime) calls; the latter fails with EOVERFLOW past 2038, as glibc's does.
//
// <time.h> is left out on purpose: with a 64-bit time_t it names clock_gettime
// __clock_gettime64, and this file must define each entry under its own name.
#include <dlfcn.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace {

constexpr int clock_realtime = 0;         // CLOCK_REALTIME
constexpr int clock_realtime_coarse = 5;  // CLOCK_REALTIME_COARSE

bool is_wall_clock(int clock) { return clock == clock_realtime || clock == clock_realtime_coarse; }

std::int64_t shift_seconds() {
  static const std::int64_t shift = [] {
    const char* text = std::getenv("FIELDPOLL_CLOCK_SHIFT");
    return text == nullptr ? 0 : std::strtoll(text, nullptr, 10);
  }();
  return shift;
}

// struct timespec with a 64-bit time_t: on a 32-bit system glibc pads tv_nsec to 8 bytes.
struct wide_timespec {
  std::int64_t Sec;
  long Nsec;
};

template <typename Entry>
Entry next_entry(const char* name) {
  return reinterpret_cast<Entry>(::dlsym(RTLD_NEXT, name));
}

using wide_entry = int (*)(int, wide_timespec*);

int shifted(const char* name, int clock, wide_timespec* now) {
  static const wide_entry real = next_entry<wide_entry>(name);
  if (real == nullptr) {
    errno = ENOSYS;
    return -1;
  }
  const int status = real(clock, now);
  if (status == 0 && is_wall_clock(clock)) now->Sec += shift_seconds();
  return status;
}

}  // namespace

extern "C" {

#if __SIZEOF_LONG__ == 4
struct narrow_timespec {
  std::int32_t Sec;
  std::int32_t Nsec;
};

int __clock_gettime64(int clock, wide_timespec* now) { return shifted("__clock_gettime64", clock, now); }

int clock_gettime(int clock, narrow_timespec* now) {
  wide_timespec wide{};
  if (shifted("__clock_gettime64", clock, &wide) != 0) return -1;
  if (wide.Sec > std::numeric_limits<std::int32_t>::max() || wide.Sec < std::numeric_limits<std::int32_t>::min()) {
    errno = EOVERFLOW;
    return -1;
  }
  now->Sec = static_cast<std::int32_t>(wide.Sec);
  now->Nsec = static_cast<std::int32_t>(wide.Nsec);
  return 0;
}
#else
int clock_gettime(int clock, wide_timespec* now) { return shifted("clock_gettime", clock, now); }
#endif

}  // extern "C"
