// A strict JSON (RFC 8259) reader: the whole text is validated before any value is built.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fieldpoll::json {

enum class kind { null, boolean, number, string, array, object };

struct member;

// One JSON value. Numbers keep their raw text so that callers can apply their own
// range and rounding rules; strings hold their decoded UTF-8 text.
struct value {
  kind type = kind::null;
  bool boolean = false;
  std::string text;             // number: raw text as written; string: decoded text
  std::vector<value> elements;  // array
  std::vector<member> members;  // object, in document order, duplicates kept
};

struct member {
  std::string key;  // decoded
  value item;
};

// Nesting deeper than this fails the syntax check.
inline constexpr std::size_t max_depth = 10000;

// Parses exactly one JSON value surrounded by optional whitespace.
result<value> parse(std::string_view text);

// Key comparison under Unicode simple case folding.
bool equal_fold(std::string_view a, std::string_view b);

}  // namespace fieldpoll::json
