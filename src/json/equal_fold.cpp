/*
 * Walks both strings in step, one code point at a time, with separate positions because matching
 * characters can differ in length: the Kelvin sign takes three bytes, "k" one.
 */
#include "json/case_fold.h"
#include "json/json.h"
#include "base/utf8.h"

namespace fieldpoll::json {

bool equal_fold(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    char32_t ca = 0;
    char32_t cb = 0;
    std::size_t la = 0;
    std::size_t lb = 0;
    const bool va = decode_utf8(a, i, ca, la);
    const bool vb = decode_utf8(b, j, cb, lb);
    if (va != vb) return false;
    if (va ? simple_fold(ca) != simple_fold(cb) : a[i] != b[j]) return false;
    i += la;
    j += lb;
  }
  return i == a.size() && j == b.size();
}

}  // namespace fieldpoll::json
