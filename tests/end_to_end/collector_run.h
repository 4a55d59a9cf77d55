// What end-to-end tests expect of the collector's diagnostic lines, and a wait for a
// peer's listener; the collector itself runs as support/collector_process.h has it.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/collector_process.h"

namespace fieldpoll::test {

// The "PATH:LINE: " part of lines logged by the statement of the poll cycle holding `needle`.
std::string cycle_source(std::string_view needle);

// Lines of the poll cycle's own messages, as log_lines() gives them.
std::string read_failure_line(std::string_view error_text);  // "failed to read: %v\n"
std::string restart_line();                                  // "trying to restart modbus client"
std::string restart_failure_line(std::string_view error_text);
std::string unsupported_quantity_line(std::int64_t quantity);
std::string send_failure_line(std::string_view error_text);

// True once a TCP connection to 127.0.0.1:`port` is accepted, within `limit`.
bool wait_for_listener(int port, std::chrono::milliseconds limit);

}  // namespace fieldpoll::test
