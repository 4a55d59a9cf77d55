// A strict JSON (RFC 8259) reader: the whole text is validated before any value is built.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace fieldpoll::json {

enum class kind { null, boolean, number, string, array, object };

struct member;

// One JSON value. Numbers keep their raw text so that callers can apply their own
// range and rounding rules; strings hold their decoded UTF-8 text.
//
// Values are move-only and are torn down without recursion, so that a document nested
// as deep as the reader allows never exhausts the stack.
struct value {
  kind type = kind::null;
  bool boolean = false;
  std::string text;             // number: raw text as written; string: decoded text
  std::vector<value> elements;  // array
  std::vector<member> members;  // object, in document order, duplicates kept

  value() = default;
  explicit value(kind k);
  value(value&&) noexcept = default;
  value& operator=(value&&) noexcept = default;
  value(const value&) = delete;
  value& operator=(const value&) = delete;
  ~value();
};

struct member {
  std::string key;  // decoded
  value item;
};

inline value::value(kind k) : type(k) {}

// Nesting deeper than this fails the syntax check.
inline constexpr std::size_t max_depth = 10000;

// Parses exactly one JSON value surrounded by optional spaces, tabs, CRs and LFs.
// Each byte of a string that is not part of valid UTF-8, and each \u escape of a
// surrogate without its partner, becomes U+FFFD.
result<value> parse(std::string_view text);

// Where a text stops being JSON, for a reader who has to find the place: the first byte
// the syntax check refuses, or the end of a text that ends too early.
struct syntax_fault {
  enum class reason { unexpected_byte, unexpected_end, too_deep };
  reason Reason = reason::unexpected_byte;
  std::size_t Offset = 0;  // in bytes from the start
  std::size_t Line = 1;    // from 1; lines end at line feeds
  std::size_t Column = 1;  // from 1, in characters (UTF-8 sequences) from the line's start
};

// The fault that makes `text` fail the syntax check of parse(); none when it passes.
std::optional<syntax_fault> find_syntax_fault(std::string_view text);

// Whether a and b are equal under Unicode simple case folding. Bytes that are not part
// of valid UTF-8 match only the same byte.
bool equal_fold(std::string_view a, std::string_view b);

// The value of the last member of `object` whose key is `name` exactly or under case
// folding (the one a decoder into a record field would keep); null if none or if
// `object` is not an object.
const value* find_member(const value& object, std::string_view name);

}  // namespace fieldpoll::json
