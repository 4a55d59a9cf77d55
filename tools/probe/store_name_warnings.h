// Names that fieldpoll's encoder takes but the store drops, refuses or keeps changed:
// seen with InfluxDB's own line-protocol parser, for lines exactly as fieldpoll writes them.
#pragma once

#include <string>
#include <vector>

#include "config/config.h"

namespace fieldpoll::probe {

// One such name: the register or tag it is on (empty for the device's own name) and what
// the store does with it, as one clause without a line break.
struct store_name_trap {
  std::string Register;
  bool OnRegister = false;
  std::string Effect;
  bool OnTag = false;  // then Register holds the tag's key
};

// The traps of one device's name, register names and tags, the device's own first.
// Register names the encoder refuses already are left to that warning.
std::vector<store_name_trap> store_name_traps(const device& d);

// "warning: device "X"[ register "R"| tag "K"]: EFFECT", one per trap.
std::vector<std::string> store_name_warnings(const device& d);

// For standard output, ahead of the device's line: "# NAME: [register "R": |tag "K": ]EFFECT\n"
// per trap, NAME escaped as in a line. Comments, so the output can still be fed to a store.
std::string store_name_notes(const device& d);

}  // namespace fieldpoll::probe
