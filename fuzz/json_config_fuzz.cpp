// Any bytes as a configuration file: the reader and the decoder must neither crash nor
// break their promises (a syntax error fills nothing; decoded text is valid UTF-8).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "config/decode_config.h"
#include "json/json.h"

namespace {

bool valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    char32_t code = 0;
    std::size_t length = 0;
    if (!fieldpoll::decode_utf8(text, at, code, length)) return false;
    at += length;
  }
  return true;
}

// Checks every string and key of the tree, without recursion.
void check_tree(const fieldpoll::json::value& root) {
  std::vector<const fieldpoll::json::value*> pending{&root};
  while (!pending.empty()) {
    const fieldpoll::json::value* v = pending.back();
    pending.pop_back();
    if (v->type == fieldpoll::json::kind::string && !valid_utf8(v->text)) std::abort();
    for (const auto& e : v->elements) pending.push_back(&e);
    for (const auto& m : v->members) {
      if (!valid_utf8(m.key) || !fieldpoll::json::equal_fold(m.key, m.key)) std::abort();
      pending.push_back(&m.item);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = fieldpoll::json::parse(text);
  if (parsed) check_tree(parsed.value());

  fieldpoll::config c;
  const fieldpoll::status decoded = fieldpoll::decode_config(text, c);
  if (!parsed && (decoded || !(c == fieldpoll::config{}))) std::abort();
  if (parsed && parsed.value().type == fieldpoll::json::kind::null && (!decoded || !(c == fieldpoll::config{}))) {
    std::abort();
  }
  return 0;
}
