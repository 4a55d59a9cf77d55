/*
 * Turns JSON text into a register map, or into an error that tells the first problem found.
 * parse_register_map checks the root object, has parse_entry read each array element, and claims
 * the element's registers so that no two entries share one. parse_entry follows the table in
 * patterns() for the keys a pattern needs or allows, and reads numbers through whole_number and
 * real_number. lowest_value and highest_value bound the numbers here and also the rounded values
 * that live_registers serves.
 */
#include "sim/register_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>

#include "json/json.h"

namespace fieldpoll::sim {
namespace {

// The keys that belong to one pattern. Those open to every pattern (name, address, words, pattern)
// are not listed here but passed over in parse_entry.
struct pattern_keys {
  std::string_view Name;
  sim::pattern Pattern;
  std::vector<std::string_view> Required;
  std::vector<std::string_view> Optional;
};

// Built on the first call and kept, so the reference and iterators into it stay valid. A new
// pattern needs a row here, a case in value_bits and its name in the error texts of parse_entry.
const std::vector<pattern_keys>& patterns() {
  static const std::vector<pattern_keys> table = {
      {"constant", pattern::constant, {"value"}, {}},
      {"counter", pattern::counter, {}, {"start", "step"}},
      {"ramp", pattern::ramp, {"from", "to", "period"}, {}},
      {"sine", pattern::sine, {"amplitude", "period"}, {"offset"}},
  };
  return table;
}

bool contains(const std::vector<std::string_view>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// Parses the number's own text instead of going through a double, which would lose digits beyond
// 2^53.
result<std::int64_t> whole_number(const json::value& v, std::string_view key) {
  std::int64_t n = 0;
  if (v.type == json::kind::number) {
    const char* end = v.text.data() + v.text.size();
    auto [ptr, ec] = std::from_chars(v.text.data(), end, n);
    // The whole text must be used up: "1.5" and "1e3" stop at the point or the "e" and are
    // refused, and a number too large for 64 bits sets ec.
    if (ec == std::errc() && ptr == end) return n;
  }
  return error(quoted(key) + " must be a whole number in 64 bits");
}

result<double> real_number(const json::value& v, std::string_view key) {
  double d = 0;
  if (v.type == json::kind::number) {
    const char* end = v.text.data() + v.text.size();
    auto [ptr, ec] = std::from_chars(v.text.data(), end, d);
    // Unlike whole_number this takes 0.5 and 1e3; 1e999 is beyond a double and is refused.
    if (ec == std::errc() && ptr == end && std::isfinite(d)) return d;
  }
  return error(quoted(key) + " must be a finite number");
}

// Both bounds are allowed values.
status check_range(std::int64_t n, std::int64_t low, std::int64_t high, std::string_view key) {
  if (n >= low && n <= high) return {};
  return error(quoted(key) + " must be from " + std::to_string(low) + " to " +
               std::to_string(high));
}

// The members of an object by key; a repeated key keeps its last value.
std::map<std::string_view, const json::value*> members_of(const json::value& object) {
  // Holds pointers to the items, not copies, so the parsed document must outlive the result.
  std::map<std::string_view, const json::value*> out;
  for (const auto& m : object.members) out[m.key] = &m.item;
  return out;
}

// Checks run from the pattern to its keys and then to the values, because the pattern decides
// which keys are allowed and the width decides which values are. The first failure ends it.
result<register_entry> parse_entry(const json::value& item) {
  if (item.type != json::kind::object) return error("must be an object");
  auto members = members_of(item);

  auto pattern_it = members.find("pattern");
  if (pattern_it == members.end() || pattern_it->second->type != json::kind::string) {
    return error("\"pattern\" must be one of \"constant\", \"counter\", \"ramp\", \"sine\"");
  }
  const auto& names = patterns();
  auto keys = std::find_if(names.begin(), names.end(),
                           [&](const pattern_keys& p) { return p.Name == pattern_it->second->text; });
  if (keys == names.end()) {
    return error("unknown pattern " + quoted(pattern_it->second->text) +
                 " (constant, counter, ramp or sine)");
  }

  for (const auto& [key, value] : members) {
    if (key == "name" || key == "address" || key == "words" || key == "pattern") continue;
    // A key of another pattern is an error, not ignored: "step" in a ramp is refused, and so is a
    // misspelt key.
    if (!contains(keys->Required, key) && !contains(keys->Optional, key)) {
      return error("key " + quoted(key) + " does not belong to pattern " + quoted(keys->Name));
    }
  }
  for (auto key : keys->Required) {
    if (!members.contains(key)) return error("pattern " + quoted(keys->Name) + " needs " + quoted(key));
  }
  // whole["address"] below relies on this: without the key it would quietly insert address 0.
  if (!members.contains("address")) return error("\"address\" is missing");

  register_entry entry;
  entry.Pattern = keys->Pattern;
  if (auto it = members.find("name"); it != members.end()) {
    if (it->second->type != json::kind::string) return error("\"name\" must be a string");
    entry.Name = it->second->text;
  }

  // Integer keys, each with its range check once the width is known.
  std::map<std::string_view, std::int64_t> whole;
  // Only keys present in the entry go into `whole`, so a later find tells a given value from one
  // left at its default.
  for (std::string_view key : {"address", "words", "value", "start", "step"}) {
    auto it = members.find(key);
    if (it == members.end()) continue;
    auto n = whole_number(*it->second, key);
    if (!n) return n.failure();
    whole[key] = n.value();
  }
  // Settled before the address and the values, whose ranges depend on the width. Without the key
  // the entry keeps its default width.
  if (auto it = whole.find("words"); it != whole.end()) {
    if (it->second != 1 && it->second != 2) return error("\"words\" must be 1 or 2");
    entry.Words = static_cast<std::uint16_t>(it->second);
  }
  // A two-word entry may start at 65534 at the latest, so that its low word still has register
  // 65535.
  const std::int64_t last_address = 0x10000 - entry.Words;
  if (status in_range = check_range(whole["address"], 0, last_address, "address"); !in_range.ok()) {
    return in_range.failure();
  }
  entry.Address = static_cast<std::uint16_t>(whole["address"]);
  const std::int64_t low = lowest_value(entry.Words), high = highest_value(entry.Words);
  // "step" is held to 64 bits only, since value_bits cuts the sum to the entry's width anyway.
  for (std::string_view key : {"value", "start"}) {
    if (auto it = whole.find(key); it != whole.end()) {
      if (status in_range = check_range(it->second, low, high, key); !in_range.ok()) return in_range.failure();
    }
  }
  if (auto it = whole.find("value"); it != whole.end()) entry.Value = it->second;
  if (auto it = whole.find("start"); it != whole.end()) entry.Start = it->second;
  if (auto it = whole.find("step"); it != whole.end()) entry.Step = it->second;

  const std::pair<std::string_view, double*> reals[] = {
      {"from", &entry.From},     {"to", &entry.To},         {"offset", &entry.Offset},
      {"amplitude", &entry.Amplitude}, {"period", &entry.Period}};
  // Can try all five keys whatever the pattern, as those foreign to it were refused above. An
  // absent key leaves its field at the default.
  for (const auto& [key, field] : reals) {
    auto it = members.find(key);
    if (it == members.end()) continue;
    auto d = real_number(*it->second, key);
    if (!d) return d.failure();
    *field = d.value();
  }
  // value_bits divides by the period of these two patterns, so 0 must not get through.
  if ((entry.Pattern == pattern::ramp || entry.Pattern == pattern::sine) && !(entry.Period > 0)) {
    return error("\"period\" must be above 0 seconds");
  }
  return entry;
}

}  // namespace

// The range runs from the lowest signed to the highest unsigned value, so a map can be written
// either way: in one word -1 and 65535 are both valid and give the same bits, 0xffff.
std::int64_t lowest_value(std::uint16_t words) { return words == 2 ? -2147483648LL : -32768; }
std::int64_t highest_value(std::uint16_t words) { return words == 2 ? 4294967295LL : 65535; }

result<register_map> parse_register_map(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return error("not valid JSON: " + doc.failure().text());
  const json::value& root = doc.value();
  if (root.type != json::kind::object) return error("the map must be a JSON object");
  // Looks at the members themselves, so a misspelt key is reported by name before "registers" is
  // missed.
  for (const auto& m : root.members) {
    if (m.key != "registers") return error("unknown key " + quoted(m.key) + " (only \"registers\")");
  }
  auto members = members_of(root);
  auto list = members.find("registers");
  if (list == members.end() || list->second->type != json::kind::array) {
    return error("\"registers\" must be an array");
  }

  register_map map;
  std::vector<int> owner(0x10000, -1);  // entry index of each claimed register
  for (std::size_t i = 0; i < list->second->elements.size(); ++i) {
    const std::string where = "registers[" + std::to_string(i) + "]: ";
    auto entry = parse_entry(list->second->elements[i]);
    if (!entry) return error(where + entry.failure().text());
    // parse_entry has kept the entry's end at 65536 or below, so the index stays inside the table.
    // If registers[0] has two words at 10, it claims 10 and 11, and a registers[1] at 11 is
    // refused with both named.
    for (std::uint32_t a = entry.value().Address; a < entry.value().Address + entry.value().Words; ++a) {
      if (owner[a] >= 0) {
        return error(where + "register " + std::to_string(a) + " is already taken by registers[" +
                     std::to_string(owner[a]) + "]");
      }
      owner[a] = static_cast<int>(i);
    }
    // Every element that gets here is appended, so the index in `owner` is also the position in
    // Entries. An empty array gives an empty map.
    map.Entries.push_back(std::move(entry.value()));
  }
  return map;
}

}  // namespace fieldpoll::sim
