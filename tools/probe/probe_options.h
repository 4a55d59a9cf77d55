// The command line of fieldpoll-probe: the probe of a configuration (optionally sending
// its lines to the store), the raw register read, or help.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "config/register_settings.h"

namespace fieldpoll::probe {

// Holding registers Address, Address + 1, ..., Count of them, all within 0..65535.
struct raw_range {
  std::uint16_t Address = 0;
  std::uint32_t Count = 2;
  bool operator==(const raw_range&) const = default;
};

struct probe_options {
  std::string ConfigPath;  // -c; not given with -host or help
  bool Help = false;
  bool Send = false;                               // -send: write each device's line to the store
  bool Check = false;                              // -check: judge the file alone, contact nothing
  std::optional<raw_range> Raw;                    // -raw: read these registers instead of probing
  std::optional<std::string> DeviceName;           // -device: the device of the configuration to read raw
  std::optional<std::string> HostPort;             // -host: the device to read raw, "host:port"
  register_table Table = register_table::holding;  // -table: the table -raw reads
  std::optional<std::uint8_t> UnitId;              // -unit: -raw's unit identifier; none: the device's, or 85
};

inline constexpr std::string_view usage_text =
    "Usage: fieldpoll-probe -c CONFIG\n"
    "       fieldpoll-probe -c CONFIG -send\n"
    "       fieldpoll-probe -check -c CONFIG\n"
    "       fieldpoll-probe -raw ADDRESS[:COUNT] (-c CONFIG -device NAME | -host HOST:PORT)\n"
    "                       [-table TABLE] [-unit N]\n"
    "Reads every register of every device in CONFIG once, as fieldpoll does, and prints\n"
    "the line of line protocol fieldpoll would send for each device. The store is not\n"
    "contacted unless -send is given. Exit status 0 when every device answered every\n"
    "register and no store setting dooms every write (and, with -send, the store took\n"
    "every line), 1 otherwise, 2 for bad options.\n"
    "  -c CONFIG       the configuration file\n"
    "  -send           also send each device's line to the configured store, exactly as\n"
    "                  fieldpoll does, and print the store's answer for each device\n"
    "  -check          instead, contact nothing: exit 0 when fieldpoll would poll at least\n"
    "                  one device and every write could succeed, else 1 with one line per\n"
    "                  reason (the file unreadable or not JSON, a value of the wrong type\n"
    "                  or out of its range, no device with protocol \"tcp\", store settings\n"
    "                  no write survives)\n"
    "  -raw ADDRESS[:COUNT]\n"
    "                  instead, read COUNT (default 2) registers from ADDRESS on (0 to\n"
    "                  65535, decimal or 0x hex; as the configuration's address) and print\n"
    "                  each register, and it with the next ones, in every format and byte\n"
    "                  order, each column named as the configuration names it: float32/CDAB\n"
    "                  is what \"format\": \"float32\", \"byte_order\": \"CDAB\" reads\n"
    "  -device NAME    with -raw: the device of CONFIG with this name\n"
    "  -host HOST:PORT with -raw: the device at this address\n"
    "  -table TABLE    with -raw: holding (default), input, coil or discrete_input\n"
    "  -unit N         with -raw: the unit identifier (0 to 255); default the device's\n"
    "                  unit_id, or 85\n"
    "  -h, -help       this text\n";

// The arguments after the program name. Options take their value after "=" or as the next
// argument; one or two leading dashes; the last of a repeated option wins. Help ends parsing.
result<probe_options> parse_probe_options(std::span<const std::string_view> args);

// ADDRESS[:COUNT] of -raw.
result<raw_range> parse_raw_range(std::string_view text);

}  // namespace fieldpoll::probe
