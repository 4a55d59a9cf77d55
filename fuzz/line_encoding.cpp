// Any measurement, field names and values: encode_line never crashes, a line is exactly
// one line ending in a line feed, and its fields read back to the names and values.
// Input: a byte of field count, then a length-prefixed measurement, then per field a
// length-prefixed name and four bytes of float.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "store/line_protocol.h"

namespace {

struct reader {
  std::string_view rest;
  std::string text() {
    if (rest.empty()) return {};
    const std::size_t n = std::min<std::size_t>(static_cast<unsigned char>(rest[0]), rest.size() - 1);
    std::string out(rest.substr(1, n));
    rest.remove_prefix(1 + n);
    return out;
  }
  float number() {
    std::uint32_t bits = 0;
    const std::size_t n = std::min<std::size_t>(4, rest.size());
    std::memcpy(&bits, rest.data(), n);
    rest.remove_prefix(n);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  }
};

char unescaped(char c) {
  switch (c) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'f': return '\f';
    case 'r': return '\r';
    default: return c;
  }
}

// Reads up to an unescaped byte of `stops`; `at` is left on that byte.
std::string read_until(std::string_view line, std::size_t& at, std::string_view stops) {
  std::string out;
  while (at < line.size() && stops.find(line[at]) == std::string_view::npos) {
    if (line[at] == '\\' && at + 1 < line.size()) {
      out.push_back(unescaped(line[at + 1]));
      at += 2;
    } else {
      out.push_back(line[at++]);
    }
  }
  return out;
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  reader in{std::string_view(reinterpret_cast<const char*>(data), size)};
  const std::size_t count = in.rest.empty() ? 0 : static_cast<unsigned char>(in.rest[0]) % 32;
  if (!in.rest.empty()) in.rest.remove_prefix(1);
  fieldpoll::point p = fieldpoll::make_point(in.text());
  bool has_backslash = p.Measurement.find('\\') != std::string::npos;
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name = in.text();
    has_backslash = has_backslash || name.find('\\') != std::string::npos;
    fieldpoll::add_field(p, name, in.number());
  }
  fieldpoll::set_point_time(p, std::int64_t{1700000000123456789});

  const auto line = fieldpoll::encode_line(p);
  if (!line) {
    const std::string& why = line.failure().text();
    check(why == "invalid name" || why == "invalid field key" || why == "is NaN" || why == "is Inf" ||
          why == "no serializable fields");
    return 0;
  }
  const std::string& text = line.value();
  check(!text.empty() && text.back() == '\n' && text.find_first_of("\n\r\t\f") == text.size() - 1);
  // A backslash in a name is written as it is, so only names without one read back unambiguously.
  if (has_backslash) return 0;

  std::size_t at = 0;
  check(read_until(text, at, " ,") == p.Measurement);
  for (const fieldpoll::field& f : p.Fields) {
    check(at < text.size() && text[at] == (&f == &p.Fields.front() ? ' ' : ','));
    ++at;
    check(read_until(text, at, "=") == f.Name);
    check(at < text.size() && text[at] == '=');
    ++at;
    const std::size_t end = text.find_first_of(", ", at);
    const std::string number = text.substr(at, end - at);
    check(number.find_first_of("eE") == std::string::npos && std::strtod(number.c_str(), nullptr) == f.Value);
    check(!std::signbit(f.Value) || number[0] == '-');
    at = end;
  }
  check(text.substr(at) == " 1700000000123456789\n");
  return 0;
}
