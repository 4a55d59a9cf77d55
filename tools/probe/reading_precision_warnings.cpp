#include "probe/reading_precision_warnings.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/quote.h"
#include "poll/register_value.h"
#include "store/float_text.h"

namespace fieldpoll::probe {
namespace {

// The largest magnitude up to which every whole number is a 32-bit float.
constexpr double exact_limit = 16777216.0;  // 2^24

// The shortest text that reads back as this float32.
std::string float32_text(float f) {
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, f).ptr);
}

// Whether the bits as a float32 look like a meter's reading rather than noise: a normal
// number of a magnitude meters show, written in at most 7 significant digits.
bool plausible_float(std::uint32_t bits) {
  const float f = std::bit_cast<float>(bits);
  if (!std::isnormal(f) || std::fabs(f) < 1e-3f || std::fabs(f) > 1e9f) return false;
  const std::string text = float32_text(f);
  std::string digits;
  for (const char c : text.substr(0, text.find('e'))) {
    if (c >= '0' && c <= '9' && !(digits.empty() && c == '0')) digits.push_back(c);
  }
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  return digits.size() <= 7;
}

// For two registers whose integer is beyond 2^24: the configuration that reads them as a
// float32, when that gives a plausible reading (high word first, then low word first).
std::string float32_hint(std::int32_t raw) {
  const auto bits = static_cast<std::uint32_t>(raw);
  const std::uint32_t swapped = (bits << 16) | (bits >> 16);
  std::string keys;
  float value = 0;
  if (plausible_float(bits)) {
    keys = R"("format": "float32")";
    value = std::bit_cast<float>(bits);
  } else if (plausible_float(swapped)) {
    keys = R"("format": "float32", "byte_order": "CDAB")";
    value = std::bit_cast<float>(swapped);
  } else {
    return "";
  }
  return "; read as a float32 the two registers give " + float32_text(value) +
         ": if that is the meter's value, write " + keys;
}

}  // namespace

float float_step_at(float value) {
  const float magnitude = std::fabs(value);
  // At 16777216 the next float up is 16777218, so the step is 2; the magnitude makes -16777216
  // give the same.
  return std::nextafter(magnitude, std::numeric_limits<float>::infinity()) - magnitude;
}

std::optional<std::string> reading_precision_warning(const device& d, const register_& reg, std::int32_t raw) {
  const std::string label = "warning: device " + quote(d.Name) + " register " + quote(reg.Name);
  if (std::fabs(static_cast<double>(raw)) > exact_limit) {
    const float as_float = poll::scale_reading(raw, 1.0f);
    return label + " read " + std::to_string(raw) + ", beyond 2^24: as a 32-bit float it becomes " +
           number_text(as_float) + ", and the store gets steps of " + number_text(float_step_at(as_float)) +
           " at that value; a smaller factor does not help, since the integer becomes a 32-bit float before "
           "it is scaled" +
           (reg.Quantity == 2 ? float32_hint(raw) : std::string());
  }
  const float scaled = poll::scale_reading(raw, reg.Factor);
  if (std::isfinite(scaled) && std::fabs(scaled) > exact_limit) {
    return label + " reads " + number_text(scaled) + " after its factor, beyond 2^24: the store gets steps of " +
           number_text(float_step_at(scaled)) + " at that value";
  }
  return std::nullopt;
}

}  // namespace fieldpoll::probe
