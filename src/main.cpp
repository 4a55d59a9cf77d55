// fieldpoll: polls Modbus TCP devices and writes their readings to InfluxDB.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "config/options.h"
#include "config/read_config.h"
#include "log/logger.h"

int main(int argc, char** argv) {
  // The diagnostic logger is a global, ready before main runs.

  // The command line: help and option errors end the process here, before any file is read.
  const std::vector<std::string_view> args(argv, argv + argc);
  const fieldpoll::option_outcome options = fieldpoll::parse_options(args, fieldpoll::config_path);
  if (!options.proceed) {
    fieldpoll::write_to_stderr(options.text);
    return options.exit_status;
  }

  // The configuration; whatever its outcome, start-up goes on.
  fieldpoll::read_config();

  // Next come the InfluxDB writer, the device set-up and the poll cycle. Until they
  // exist the collector idles here as it would while polling.

  for (;;) ::pause();
}
