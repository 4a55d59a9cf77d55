#include "json/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace fieldpoll::json {
namespace {

// `count` code points first, first + stride, ... each folding to itself + offset.
struct fold_run {
  char32_t first;
  std::uint8_t count;
  std::uint8_t stride;
  std::int32_t offset;
};

constexpr fold_run runs[] = {
#include "json/case_fold_table.inc"
};

}  // namespace

char32_t simple_fold(char32_t code) {
  // The last run that starts at or before `code`.
  const auto* after = std::upper_bound(std::begin(runs), std::end(runs), code,
                                       [](char32_t c, const fold_run& r) { return c < r.first; });
  if (after == std::begin(runs)) return code;
  const fold_run& run = *(after - 1);
  const char32_t step = code - run.first;
  if (step % run.stride != 0 || step / run.stride >= run.count) return code;
  return static_cast<char32_t>(static_cast<std::int64_t>(code) + run.offset);
}

}  // namespace fieldpoll::json
