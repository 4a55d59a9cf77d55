/*
 * Rebuilds the text of a string literal from its raw bytes, copying valid UTF-8 and resolving
 * escapes in one pass. It does no syntax checks of its own: the indexing relies on each escape
 * being complete, which the scanner ensures.
 */
#include "json/string_text.h"

#include "base/utf8.h"

namespace fieldpoll::json {
namespace {

char32_t hex4(std::string_view raw, std::size_t at) {
  char32_t code = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const char c = raw[i];
    // Relies on the ASCII order of digits, then capitals, then small letters; any other character
    // would give a wrong digit.
    const char32_t digit = c <= '9' ? static_cast<char32_t>(c - '0')
                           : c <= 'F' ? static_cast<char32_t>(c - 'A' + 10)
                                      : static_cast<char32_t>(c - 'a' + 10);
    code = code << 4 | digit;
  }
  return code;
}

bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Decodes the \u escape at raw[at] (and its low half, if it is a valid pair); advances `at`.
char32_t unicode_escape(std::string_view raw, std::size_t& at) {
  const char32_t code = hex4(raw, at + 2);
  at += 6;
  if (is_low_surrogate(code)) return replacement_char;
  if (!is_high_surrogate(code)) return code;
  if (at + 6 > raw.size() || raw[at] != '\\' || raw[at + 1] != 'u') return replacement_char;
  const char32_t low = hex4(raw, at + 2);
  if (!is_low_surrogate(low)) return replacement_char;  // the next escape stands on its own
  at += 6;
  return 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
}

char simple_escape(char c) {
  switch (c) {
    case 'b': return '\b';
    case 'f': return '\f';
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return c;  // '"', '\\' and '/' stand for themselves
  }
}

}  // namespace

std::string decode_string(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  std::size_t at = 0;
  while (at < raw.size()) {
    const char c = raw[at];
    if (c == '\\') {
      if (raw[at + 1] == 'u') {
        append_utf8(out, unicode_escape(raw, at));
      } else {
        out += simple_escape(raw[at + 1]);
        at += 2;
      }
      continue;
    }
    char32_t code = 0;
    std::size_t length = 0;
    if (decode_utf8(raw, at, code, length)) {
      out.append(raw, at, length);
    } else {
      append_utf8(out, replacement_char);
    }
    // On a bad byte this is the only step forward, so decode_utf8 has to set a nonzero length when
    // it fails too.
    at += length;
  }
  return out;
}

}  // namespace fieldpoll::json
