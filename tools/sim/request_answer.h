// What fieldpoll-sim answers to one Modbus TCP request frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/live_registers.h"

namespace fieldpoll::sim {

// The response to one complete frame whose length field has been checked, or nullopt
// when the frame is dropped without an answer: a protocol identifier other than 0 (not
// Modbus) or, with `unit_id` set, a request to another unit. Functions 1 to 4 (coils,
// discrete inputs, holding and input registers) are served from `registers`; exception 1
// answers other functions, 3 a malformed request or a quantity outside 1..125 (1..2000
// bits), and 2 a range with any register or bit outside the map.
std::optional<std::vector<std::uint8_t>> answer_frame(std::span<const std::uint8_t> frame,
                                                      live_registers& registers,
                                                      std::optional<std::uint8_t> unit_id,
                                                      double seconds);

}  // namespace fieldpoll::sim
