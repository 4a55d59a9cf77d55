// The decimal text of a field value in line protocol.
#pragma once

#include <string>

namespace fieldpoll {

// The shortest digits that read back to exactly `value`, in plain positional notation:
// never an exponent, no trailing zeros, no point for whole numbers, "-0" for negative zero.
// `value` must be finite.
std::string number_text(double value);
// The same text, appended to `out`.
void append_number_text(std::string& out, double value);

}  // namespace fieldpoll
