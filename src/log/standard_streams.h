// Keeps the standard descriptors taken, so that no socket or file can land on them.
#pragma once

namespace fieldpoll {

// Opens /dev/null on each of standard input, output and error that is closed. Started
// with one of them closed, the collector would otherwise hand that number to its first
// device connection, and log lines would go to the device.
void keep_standard_streams_open();

}  // namespace fieldpoll
