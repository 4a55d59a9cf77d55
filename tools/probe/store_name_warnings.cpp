/*
 * Checks a device's name, register names and tags for spellings the store mishandles and puts each
 * hit into words. store_name_traps gathers the findings, and store_name_warnings and
 * store_name_notes both format that one list, the first as warnings, the second as comment lines
 * for the data output. Which characters count as escaped after a backslash is asked of the encoder
 * itself, so that test follows the encoder when its rules change. Nothing is kept between calls.
 */
#include "probe/store_name_warnings.h"

#include <string_view>

#include "base/quote.h"
#include "store/line_protocol.h"

namespace fieldpoll::probe {
namespace {

// Picks the escaping rules: the same text can be written differently as a measurement than as a
// field name.
enum class name_kind { measurement, field };

std::string escaped(name_kind kind, std::string_view text) {
  std::string out;
  if (kind == name_kind::measurement) {
    append_measurement_escaped(out, text);
  } else {
    append_field_name_escaped(out, text);
  }
  return out;
}

// Whether the encoder writes `c` with a backslash in front of it.
bool escaped_by_encoder(name_kind kind, char c) { return escaped(kind, std::string_view(&c, 1)).size() > 1; }

// The default keeps the sentence whole if the encoder escapes a character that has no wording
// here.
std::string_view character_name(char c) {
  switch (c) {
    case '\t': return "a tab";
    case '\n': return "a line feed";
    case '\f': return "a form feed";
    case '\r': return "a carriage return";
    case ' ': return "a space";
    case ',': return "a comma";
    case '=': return "an equals sign";
    default: return "a character that is escaped";
  }
}

// These four are written as a backslash and a letter, so the character itself is lost; a space or
// comma keeps its own character behind the backslash.
bool is_control_escape(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

void append_traps(std::vector<store_name_trap>& out, name_kind kind, const std::string& name,
                  const std::string& reg) {
  const bool on_register = kind == name_kind::field;
  // The values follow the member order of store_name_trap; OnTag is left at its default of false.
  const auto add = [&](std::string effect) { out.push_back({reg, on_register, std::move(effect)}); };
  const std::string_view stored_as = on_register ? "the field" : "the series";

  // Only the measurement opens a line, so a "#" at the start of a field name does no harm.
  if (!on_register && name.starts_with('#')) {
    add("its name begins with \"#\": the store reads its line as a comment and stores nothing, "
        "with no error anywhere");
  }
  if (on_register && name == "time") {
    add("the store refuses the field name \"time\" (400 \"partial write: invalid field name\"): "
        "no point of this device is stored");
  }
  if (name.starts_with('_')) add("its name begins with \"_\", which InfluxDB 2 reserves for names of its own");

  for (const char c : name) {
    if (!is_control_escape(c)) continue;
    add("its name holds " + std::string(character_name(c)) + ", written " + escaped(kind, std::string_view(&c, 1)) +
        ": the store keeps a backslash and a letter, so " + std::string(stored_as) +
        " is stored under another name than configured");
    break;  // the first one tells it
  }

  // Seen with InfluxDB's parser: a backslash at the end of a name escapes the separator
  // after it; in a measurement any backslash right before an escaped byte or "=" changes
  // the name; in a field key only an odd run of them does (an even run reads back whole).
  for (std::size_t i = 0; i < name.size();) {
    // Walks the name one run of backslashes at a time. For two backslashes before a space, as a
    // field name: the run is even and not last, so nothing is reported; as a measurement the same
    // run is reported.
    if (name[i] != '\\') {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < name.size() && name[end] == '\\') ++end;
    const bool odd = (end - i) % 2 == 1;
    const bool last = end == name.size();
    // Moved on before the tests below, so that the continue cannot meet the same run again.
    i = end;
    const bool before_escape =
        !last && (escaped_by_encoder(kind, name[end]) || (!on_register && name[end] == '='));
    // A run before an ordinary character is harmless. At the end of the name it counts whatever
    // its length, and the check on last also keeps name[end] within the name.
    if (!last && !(before_escape && (odd || !on_register))) continue;
    add("its name has a backslash " +
        (last ? std::string("at its end") : "right before " + std::string(character_name(name[end]))) +
        ": the store refuses the write (400) or stores " + std::string(stored_as) + " under another name");
    break;
  }
}

// Tags the encoder leaves out, or with which the store refuses or muddles the points.
void append_tag_traps(std::vector<store_name_trap>& out, const device& d) {
  for (const auto& tag : d.Tags) {
    // Named copies: clang 14 lets no lambda capture a structured binding.
    const std::string& key = tag.first;
    const std::string& value = tag.second;
    const auto add = [&](std::string effect) { out.push_back({key, false, std::move(effect), true}); };
    if (key.empty()) {
      add("a tag with an empty key: fieldpoll leaves it out of every line, since the store refuses it (400)");
      // Without a key, the checks on the key below have nothing to look at.
      continue;
    }
    if (value.empty()) {
      add("its value is empty: fieldpoll leaves the tag out of every line, since the store refuses it (400)");
    }
    if (key == "time") add("the store refuses the tag key \"time\" (400): no point of this device is stored");
    if (key.starts_with('_')) add("its key begins with \"_\", which InfluxDB 2 reserves for names of its own");
    for (const register_& reg : d.Registers) {
      if (reg.Name != key) continue;
      add("register " + quote(reg.Name) +
          " gives a field of the same key: the store keeps both, and a query shows one of them under another name "
          "(InfluxDB 1 names the tag's column " +
          quote(key + "_1") + ")");
      // One finding per tag is enough, even when several registers share the name.
      break;
    }
  }
}

}  // namespace

std::vector<store_name_trap> store_name_traps(const device& d) {
  std::vector<store_name_trap> out;
  // Names the encoder refuses never reach the store, so what the store would do with them is not
  // told. The tags are still checked when the device's name is refused.
  if (!measurement_refused(d.Name)) append_traps(out, name_kind::measurement, d.Name, "");
  for (const register_& reg : d.Registers) {
    if (!field_name_refused(reg.Name)) append_traps(out, name_kind::field, reg.Name, reg.Name);
  }
  append_tag_traps(out, d);
  return out;
}

std::vector<std::string> store_name_warnings(const device& d) {
  std::vector<std::string> out;
  for (const store_name_trap& t : store_name_traps(d)) {
    std::string line = "warning: device " + quote(d.Name);
    if (t.OnRegister) line += " register " + quote(t.Register);
    if (t.OnTag) line += " tag " + quote(t.Register);
    out.push_back(line + ": " + t.Effect);
  }
  return out;
}

std::string store_name_notes(const device& d) {
  std::string out;
  for (const store_name_trap& t : store_name_traps(d)) {
    out += "# ";
    // Escaped, because a raw line feed in the name would end the comment and leave the rest of it
    // to be read as data.
    append_measurement_escaped(out, d.Name);
    out += ": ";
    if (t.OnRegister) out += "register " + quote(t.Register) + ": ";
    if (t.OnTag) out += "tag " + quote(t.Register) + ": ";
    out += t.Effect + "\n";
  }
  return out;
}

}  // namespace fieldpoll::probe
