// One fuzz input as a device's answers: the first byte picks the quantity asked for,
// the rest is everything the device sends before it closes the connection.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fieldpoll::fuzz {

// Runs reads against a loopback device that sends `data[1..]` and closes; aborts when
// a read returns a wrong number of values or overruns its deadline.
void run_device_answers(const std::uint8_t* data, std::size_t size);

}  // namespace fieldpoll::fuzz
