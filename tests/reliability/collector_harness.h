// What fault tests read of the running collector beyond support/collector_process.h:
// its descriptors and memory from /proc, and the points that reach a scripted HTTP store.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

#include "peers/scripted_http_server.h"
#include "support/collector_process.h"

namespace fieldpoll::test {

// A collector built with AddressSanitizer keeps freed memory in quarantine, so its
// resident memory grows without any leak: memory checks apply to plain builds only.
#ifdef FIELDPOLL_SANITIZED_COLLECTOR
inline constexpr bool collector_memory_is_plain = false;
#else
inline constexpr bool collector_memory_is_plain = true;
#endif

// Open descriptors (entries of /proc/PID/fd) and resident memory (VmRSS, KiB).
std::size_t open_descriptors(pid_t pid);
std::size_t resident_kib(pid_t pid);
// What descriptor `fd` of `pid` refers to ("socket:[123]", "/dev/null"); "" when closed.
std::string descriptor_target(pid_t pid, int fd);

// The points of `measurement`, in arrival order, among the store's recorded writes.
std::vector<sent_line> points_of(const scripted_http_server& store, std::string_view measurement);

// Count of lines of `text` (the collector's standard output) that contain `needle`.
std::size_t count_lines_with(const std::string& text, std::string_view needle);

}  // namespace fieldpoll::test
