/*
 * Builds one line of line protocol by appending to a single string: measurement, tags, fields,
 * then the time if set. Names pass through one escaping routine, and encode_line applies the
 * refusal checks to the escaped bytes already in the line. The public refusal functions escape
 * into a scratch string and use the same checks, so a name gets the same verdict either way.
 */
#include "store/line_protocol.h"

#include <charconv>
#include <cmath>

#include "store/float_text.h"

namespace fieldpoll {
namespace {

// The escape letter for `c`, or 0 when `c` is written as it is.
char escape_of(char c, bool escape_equals) {
  switch (c) {
    case '\t': return 't';
    case '\n': return 'n';
    case '\f': return 'f';
    case '\r': return 'r';
    case ' ': return ' ';
    case ',': return ',';
    // In a tag or field key a bare equals sign would end the key; in a measurement it has no such
    // meaning.
    case '=': return escape_equals ? '=' : 0;
    default: return 0;
  }
}

void append_escaped(std::string& out, std::string_view name, bool escape_equals) {
  for (const char c : name) {
    const char letter = escape_of(c, escape_equals);
    if (letter != 0) {
      out.push_back('\\');
      out.push_back(letter);
    } else {
      out.push_back(c);
    }
  }
}

// The refusals below, on the escaped form as the line holds it.
bool escaped_measurement_refused(std::string_view escaped) { return escaped.empty(); }
bool escaped_field_name_refused(std::string_view escaped) {
  // A comma becomes two bytes and is refused; "a," becomes three and passes. Backslashes are not
  // escaped, so a backslash followed by x is refused too.
  return escaped.empty() || (escaped.size() == 2 && escaped[0] == '\\');
}

}  // namespace

void append_measurement_escaped(std::string& out, std::string_view name) { append_escaped(out, name, false); }

void append_field_name_escaped(std::string& out, std::string_view name) { append_escaped(out, name, true); }

bool measurement_refused(std::string_view name) {
  std::string escaped;
  append_measurement_escaped(escaped, name);
  return escaped_measurement_refused(escaped);
}

bool field_name_refused(std::string_view name) {
  std::string escaped;
  append_field_name_escaped(escaped, name);
  return escaped_field_name_refused(escaped);
}

result<std::string> encode_line(const point& p) {
  std::string line;
  // Room for the usual field and time texts, so the line is allocated once.
  line.reserve(p.Measurement.size() + 32 * p.Fields.size() + 24);
  append_measurement_escaped(line, p.Measurement);
  // This must come before the tags: the line holds nothing but the escaped measurement here.
  if (escaped_measurement_refused(line)) return error("invalid name", error_kind::refused_point);
  for (const auto& [key, value] : p.Tags) {
    if (key.empty() || value.empty()) continue;
    line.push_back(',');
    append_field_name_escaped(line, key);
    line.push_back('=');
    append_field_name_escaped(line, value);
  }

  for (std::size_t i = 0; i < p.Fields.size(); ++i) {
    const field& f = p.Fields[i];
    line.push_back(i == 0 ? ' ' : ',');
    const std::size_t key_start = line.size();
    append_field_name_escaped(line, f.Name);
    if (escaped_field_name_refused(std::string_view(line).substr(key_start)))
      return error("invalid field key", error_kind::refused_point);
    // append_number_text takes finite values only, so both checks precede it.
    if (std::isnan(f.Value)) return error("is NaN", error_kind::refused_point);
    if (std::isinf(f.Value)) return error("is Inf", error_kind::refused_point);
    line.push_back('=');
    append_number_text(line, f.Value);
  }
  if (p.Fields.empty()) return error("no serializable fields", error_kind::refused_point);

  if (p.TimeNs) {
    // A signed 64-bit number takes at most 20 characters, so the conversion cannot run out of
    // room.
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, *p.TimeNs);
    line.push_back(' ');
    line.append(digits, written.ptr);
  }
  // The only line feed in the line, since those in names are escaped; point_buffer relies on this
  // to find where lines end.
  line.push_back('\n');
  return line;
}

}  // namespace fieldpoll
