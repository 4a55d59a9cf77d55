// Reading the raw text of a JSON number into the configuration's number fields.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace fieldpoll {

// A number written without fraction or exponent inside the int64 range; nothing otherwise.
std::optional<std::int64_t> integer_from_json(std::string_view number);

// The float nearest to the decimal `number`, rounded once; nothing if its magnitude rounds
// beyond the largest finite float. Numbers too small for a float give zero or a subnormal.
std::optional<float> float_from_json(std::string_view number);

// The double nearest to the decimal `number`, rounded once; nothing beyond the double
// range. Numbers too small for a double give zero of their sign.
std::optional<double> double_from_json(std::string_view number);

}  // namespace fieldpoll
