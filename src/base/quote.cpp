/*
 * Walks the text one code point at a time: valid sequences other than control bytes are copied
 * whole, so UTF-8 stays readable, and a byte that starts no valid sequence is escaped alone before
 * decoding resumes at the next byte.
 */
#include "base/quote.h"

#include <cstdio>

#include "base/utf8.h"

namespace fieldpoll {

std::string quote(std::string_view text) {
  std::string out = "\"";
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t code = 0;
    std::size_t length = 0;
    const bool valid = decode_utf8(text, at, code, length);
    const auto byte = static_cast<unsigned char>(text[at]);
    if (!valid || byte < 0x20 || byte == 0x7F) {
      static constexpr std::string_view named = "\a\b\f\n\r\t\v";
      static constexpr std::string_view letters = "abfnrtv";
      // Byte 0x07 is found at index 0 and becomes \a; 0x1B is not found and becomes \x1b.
      const std::size_t which = valid ? named.find(text[at]) : std::string_view::npos;
      if (which != std::string_view::npos) {
        out += '\\';
        out += letters[which];
      } else {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02x", byte);
        out += hex;
      }
    } else {
      if (byte == '"' || byte == '\\') out += '\\';
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

}  // namespace fieldpoll
