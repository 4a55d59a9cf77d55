// The tags each device's points carry: the configuration's, with the device's own over them.
#pragma once

#include "config/config.h"

namespace fieldpoll {

// Gives every device the configuration's tags that it does not set itself; a tag the
// device sets keeps the device's value.
void merge_common_tags(config& c);

}  // namespace fieldpoll
