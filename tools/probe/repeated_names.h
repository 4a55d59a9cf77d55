// The names given more than once in a list, for warnings that speak of each name once.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace fieldpoll::probe {

struct repeated_name {
  std::size_t First = 0;  // the index of its first occurrence
  std::size_t Count = 0;  // 2 or more
};

// Each name that occurs more than once in `names`, once, in the order of its first occurrence.
std::vector<repeated_name> repeated_names(const std::vector<std::string_view>& names);

}  // namespace fieldpoll::probe
