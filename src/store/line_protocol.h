// Encoding of a point as one line of InfluxDB line protocol.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "store/point.h"

namespace fieldpoll {

// Escapes for a measurement: tab, line feed, form feed, carriage return, space, comma.
void append_measurement_escaped(std::string& out, std::string_view name);
// Escapes for a field name: those of a measurement and the equals sign. Tag keys and
// values are escaped the same way.
void append_field_name_escaped(std::string& out, std::string_view name);

// The store's refusals of names, as encode_line applies them: a measurement whose escaped
// form is empty, a field key whose escaped form is empty or is two bytes beginning with a
// backslash (an empty name, or one character that needs an escape).
bool measurement_refused(std::string_view name);
bool field_name_refused(std::string_view name);

// The point as one line ending in a line feed, or the reason it is refused:
// "invalid name", "invalid field key", "is NaN", "is Inf", "no serializable fields".
// Tags follow the measurement in key order; one with an empty key or value is left out,
// since the store would refuse the whole line for it.
result<std::string> encode_line(const point& p);

}  // namespace fieldpoll
