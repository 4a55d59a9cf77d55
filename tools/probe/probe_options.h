// The command line of fieldpoll-probe: the probe of a configuration (optionally sending
// its lines to the store), the raw register read, or help.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace fieldpoll::probe {

// Holding registers Address, Address + 1, ..., Count of them, all within 0..65535.
struct raw_range {
  std::uint16_t Address = 0;
  std::uint32_t Count = 2;
  bool operator==(const raw_range&) const = default;
};

struct probe_options {
  std::string ConfigPath;                 // -c; not given with -host or help
  bool Help = false;
  bool Send = false;                      // -send: write each device's line to the store
  bool Check = false;                     // -check: judge the file alone, contact nothing
  std::optional<raw_range> Raw;           // -raw: read these registers instead of probing
  std::optional<std::string> DeviceName;  // -device: the device of the configuration to read raw
  std::optional<std::string> HostPort;    // -host: the device to read raw, "host:port"
};

inline constexpr std::string_view usage_text =
    "Usage: fieldpoll-probe -c CONFIG\n"
    "       fieldpoll-probe -c CONFIG -send\n"
    "       fieldpoll-probe -check -c CONFIG\n"
    "       fieldpoll-probe -raw ADDRESS[:COUNT] (-c CONFIG -device NAME | -host HOST:PORT)\n"
    "Reads every register of every device in CONFIG once, as fieldpoll does, and prints\n"
    "the line of line protocol fieldpoll would send for each device. The store is not\n"
    "contacted unless -send is given. Exit status 0 when every device answered every\n"
    "register (and, with -send, the store took every line), 1 otherwise, 2 for bad options.\n"
    "  -c CONFIG       the configuration file\n"
    "  -send           also send each device's line to the configured store, exactly as\n"
    "                  fieldpoll does, and print the store's answer for each device\n"
    "  -check          instead, contact nothing: exit 0 when fieldpoll would poll at least\n"
    "                  one device and every write could succeed, else 1 with one line per\n"
    "                  reason (the file unreadable or not JSON, a value of the wrong type,\n"
    "                  no device with protocol \"tcp\", store settings no write survives)\n"
    "  -raw ADDRESS[:COUNT]\n"
    "                  instead, read COUNT (default 2) holding registers from ADDRESS on\n"
    "                  (0 to 65535, decimal or 0x hex; as the configuration's address) and\n"
    "                  print each register as hex, u16 and s16, and each pair of it and the\n"
    "                  next as 32-bit integers (s32, u32) and floats (f32), high word\n"
    "                  first (_hl) and low word first (_lh)\n"
    "  -device NAME    with -raw: the device of CONFIG with this name\n"
    "  -host HOST:PORT with -raw: the device at this address\n"
    "  -h, -help       this text\n";

// The arguments after the program name. Options take their value after "=" or as the next
// argument; one or two leading dashes; the last of a repeated option wins. Help ends parsing.
result<probe_options> parse_probe_options(std::span<const std::string_view> args);

// ADDRESS[:COUNT] of -raw.
result<raw_range> parse_raw_range(std::string_view text);

}  // namespace fieldpoll::probe
