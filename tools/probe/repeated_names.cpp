/*
 * Counts every name in a first pass, then walks the list again and emits a repeated name only at
 * its first index, since the map itself is sorted by name.
 */
#include "probe/repeated_names.h"

#include <map>

namespace fieldpoll::probe {

std::vector<repeated_name> repeated_names(const std::vector<std::string_view>& names) {
  std::map<std::string_view, repeated_name> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    repeated_name& r = seen[names[i]];
    if (r.Count++ == 0) r.First = i;
  }
  std::vector<repeated_name> out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const repeated_name& r = seen[names[i]];
    if (r.Count > 1 && r.First == i) out.push_back(r);
  }
  return out;
}

}  // namespace fieldpoll::probe
