// Arbitrary device answers through the client's real receive path, over loopback TCP.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "modbus_response_input.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The client's warning lines go to standard output; keep the fuzzer's output readable.
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) dup2(null, STDOUT_FILENO);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fieldpoll::fuzz::run_device_answers(data, size);
  return 0;
}
