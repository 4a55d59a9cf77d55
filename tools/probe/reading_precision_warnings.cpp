/*
 * Tests one integer read from a register, then its value after the register's factor, against
 * 2^24, and words a warning for the first that is larger in magnitude. Both floats come from
 * poll::scale_reading, the first with a factor of 1. float_step_at supplies the step quoted in
 * either text.
 */
#include "probe/reading_precision_warnings.h"

#include <cmath>
#include <limits>

#include "base/quote.h"
#include "poll/register_value.h"
#include "store/float_text.h"

namespace fieldpoll::probe {
namespace {

// The largest magnitude up to which every whole number is a 32-bit float.
constexpr double exact_limit = 16777216.0;  // 2^24

}  // namespace

float float_step_at(float value) {
  const float magnitude = std::fabs(value);
  // At 16777216 the next float up is 16777218, so the step is 2; the magnitude makes -16777216
  // give the same.
  return std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude;
}

std::optional<std::string> reading_precision_warning(const device& d, const register_& reg, std::int32_t raw) {
  const std::string label = "warning: device " + quote(d.Name) + " register " + quote(reg.Name);
  // A double holds each 32-bit integer exactly, so 16777217 is told from 16777216, which still
  // passes.
  if (std::fabs(static_cast<double>(raw)) > exact_limit) {
    const float as_float = poll::scale_reading(raw, 1.0f);
    return label + " read " + std::to_string(raw) + ", beyond 2^24: as a 32-bit float it becomes " +
           number_text(as_float) + ", and the store gets steps of " + number_text(float_step_at(as_float)) +
           " at that value; a smaller factor does not help, since the integer becomes a 32-bit float before "
           "it is scaled";
  }
  const float scaled = poll::scale_reading(raw, reg.Factor);
  // An infinite or NaN result gets no warning here, as it has no usable step.
  if (std::isfinite(scaled) && std::fabs(scaled) > exact_limit) {
    return label + " reads " + number_text(scaled) + " after its factor, beyond 2^24: the store gets steps of " +
           number_text(float_step_at(scaled)) + " at that value";
  }
  return std::nullopt;
}

}  // namespace fieldpoll::probe
