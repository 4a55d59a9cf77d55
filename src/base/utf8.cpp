/*
 * Converts between code points and their UTF-8 bytes; the decoder takes the sequence length from
 * the lead byte, gathers six bits from each continuation byte, then rejects values that the length
 * alone lets through.
 */
#include "base/utf8.h"

namespace fieldpoll {

// The position must lie inside the text, since the lead byte is read without a check; code is
// written only on success.
bool decode_utf8(std::string_view text, std::size_t at, char32_t& code, std::size_t& length) {
  length = 1;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    code = lead;
    return true;
  }
  std::size_t need = 0;
  char32_t c = 0;
  char32_t min = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    need = 1, c = lead & 0x1Fu, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    need = 2, c = lead & 0x0Fu, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    need = 3, c = lead & 0x07u, min = 0x10000;
  } else {
    return false;
  }
  if (text.size() - at <= need) return false;
  for (std::size_t i = 1; i <= need; ++i) {
    const unsigned char next = byte(i);
    if ((next & 0xC0u) != 0x80u) return false;
    // E2 82 AC gathers as 0x2, then 0x82, then 0x20AC.
    c = (c << 6) | (next & 0x3Fu);
  }
  // The minimum catches overlong forms: E0 80 80 gathers to 0, below the 0x800 that three bytes
  // must reach.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
  code = c;
  length = need + 1;
  return true;
}

void append_utf8(std::string& out, char32_t code) {
  const auto put = [&](char32_t bits) { out += static_cast<char>(static_cast<unsigned char>(bits)); };
  if (code < 0x80) {
    put(code);
  } else if (code < 0x800) {
    put(0xC0 | (code >> 6));
    put(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    put(0xE0 | (code >> 12));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  } else {
    put(0xF0 | (code >> 18));
    put(0x80 | ((code >> 12) & 0x3F));
    put(0x80 | ((code >> 6) & 0x3F));
    put(0x80 | (code & 0x3F));
  }
}

}  // namespace fieldpoll
