// Any bytes as a configuration file: the reader and the decoder must neither crash nor
// break their promises (a syntax error fills nothing and has a place; decoded text is valid
// UTF-8; the notes change nothing and name every value of the wrong type).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/utf8.h"
#include "config/decode_config.h"
#include "config/register_settings.h"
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

  // The fault's place is found exactly when parsing fails, and lies within the text.
  const auto fault = fieldpoll::json::find_syntax_fault(text);
  if (fault.has_value() == parsed.ok()) std::abort();
  if (fault && (fault->Offset > size || fault->Line == 0 || fault->Column == 0 || fault->Column > fault->Offset + 1)) {
    std::abort();
  }
  // With notes, decoding decides as without them, and names a value for each failure.
  fieldpoll::config noted;
  fieldpoll::config_notes notes;
  const fieldpoll::status decoded_noted = fieldpoll::decode_config(text, noted, &notes);
  if (decoded_noted.ok() != decoded.ok() || !(noted == c)) std::abort();
  if (parsed && decoded.ok() != notes.Mismatches.empty()) std::abort();
  if (notes.SyntaxFault.has_value() == parsed.ok()) std::abort();
  if (notes.AtSyntaxFault.size() > fieldpoll::config_notes::syntax_excerpt_limit) std::abort();

  // A register is named as out of range, alone or with its device, exactly when it has no settings.
  std::vector<std::vector<bool>> named(c.Devices.size());
  for (std::size_t d = 0; d < c.Devices.size(); ++d) named[d].assign(c.Devices[d].Registers.size(), false);
  for (const fieldpoll::setting_finding& f : fieldpoll::setting_findings(c.Devices)) {
    if (f.Device >= named.size() || f.Text.empty()) std::abort();
    if (f.Register) {
      if (*f.Register >= named[f.Device].size()) std::abort();
      named[f.Device][*f.Register] = true;
    } else {
      named[f.Device].assign(named[f.Device].size(), true);
    }
  }
  for (std::size_t d = 0; d < c.Devices.size(); ++d) {
    for (std::size_t r = 0; r < c.Devices[d].Registers.size(); ++r) {
      if (fieldpoll::settings_of(c.Devices[d], c.Devices[d].Registers[r]).has_value() == named[d][r]) std::abort();
    }
  }
  return 0;
}
