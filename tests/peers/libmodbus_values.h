// The values libmodbus's server (libmodbus_device.cpp) serves, for it and for the tests
// that read them: each table its own pattern, so a read of the wrong table shows.
#pragma once

#include <cstdint>

namespace fieldpoll::test {

inline constexpr int libmodbus_size = 100;  // addresses 0 to 99 in each table

inline std::uint16_t libmodbus_coil(std::uint16_t a) { return a % 3 == 0 ? 1 : 0; }
inline std::uint16_t libmodbus_discrete_input(std::uint16_t a) { return a % 5 == 1 ? 1 : 0; }
inline std::uint16_t libmodbus_holding(std::uint16_t a) { return static_cast<std::uint16_t>(0x1000 + a); }
inline std::uint16_t libmodbus_input(std::uint16_t a) { return static_cast<std::uint16_t>(0xA000 + 3 * a); }

}  // namespace fieldpoll::test
