// fieldpoll: polls Modbus TCP devices and writes their readings to InfluxDB.
#include <unistd.h>

#include "log/logger.h"

int main(int, char**) {
  for (;;) ::pause();
}
