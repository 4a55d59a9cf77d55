/*
 * Builds the diagnostic lines that tests expect by joining the source position of the logging
 * statement to its message, and probes a port until a peer listens. Positions are looked up from a
 * piece of the statement's text, so rewording a statement means changing its needle here.
 */
#include "end_to_end/collector_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/log_text.h"
#include "support/loopback.h"

namespace fieldpoll::test {

std::string cycle_source(std::string_view needle) { return source_of("src/poll/poll_cycle.cpp", needle); }

std::string roster_source(std::string_view needle) { return source_of("src/poll/device_roster.cpp", needle); }

std::string read_failure_line(std::string_view error_text) {
  // The needle is source text, with its quotes, %v and a literal backslash-n; the expected message
  // carries no newline.
  return cycle_source("\"failed to read: %v\\n\"") + "failed to read: " + std::string(error_text);
}

std::string restart_line() {
  return cycle_source("\"trying to restart modbus client\"") + "trying to restart modbus client";
}

std::string restart_failure_line(std::string_view error_text) {
  return roster_source("\"failed to restart: %v\\n\"") + "failed to restart: " + std::string(error_text);
}

std::string unsupported_quantity_line(std::int64_t quantity) {
  return cycle_source("\"Unsupported quantity of registers (%d)\"") + "Unsupported quantity of registers (" +
         std::to_string(quantity) + ")";
}

std::string send_failure_line(std::string_view error_text) {
  return cycle_source("logger.print(sent.failure())") + std::string(error_text);
}

bool wait_for_listener(int port, std::chrono::milliseconds limit) {
  return wait_until(
      [port] {
        const int fd = connect_to_loopback(port);
        // Each successful probe is closed at once, so the peer sees a connection that sends
        // nothing.
        if (fd >= 0) ::close(fd);
        return fd >= 0;
      },
      limit);
}

}  // namespace fieldpoll::test
