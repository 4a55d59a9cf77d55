#include "config/tag_merge.h"

namespace fieldpoll {

void merge_common_tags(config& c) {
  for (device& d : c.Devices) d.Tags.insert(c.Tags.begin(), c.Tags.end());  // insert keeps existing keys
}

}  // namespace fieldpoll
