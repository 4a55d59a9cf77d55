/*
 * Turns the JSON text of a register map into checked entries, or into the first error found.
 * parse_register_map checks the outer object, hands each array element to parse_entry and then
 * claims the registers of the result, so that no two entries of a table overlap. Within an entry
 * the order matters: the pattern decides which keys may appear, and table, format and words decide
 * the ranges for the address and the numbers. The simulator's evaluation code uses range_of and
 * is_float too, so both sides agree on what an entry can hold.
 */
#include "sim/register_map.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "json/json.h"

namespace fieldpoll::sim {
namespace {

// What one pattern is called in the JSON, and which keys it must and may have besides those open
// to every pattern.
struct pattern_keys {
  std::string_view Name;
  sim::pattern Pattern;
  std::vector<std::string_view> Required;
  std::vector<std::string_view> Optional;
};

// Built once, on the first call. A new pattern needs a row here, a case in value_bits and its name
// in the two error texts of parse_entry, which list the patterns by hand.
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

// The whole text has to be consumed: "12.0" and "1e3" stop at the "." and the "e" and are refused,
// though they are whole in value.
result<std::int64_t> whole_number(const json::value& v, std::string_view key) {
  std::int64_t n = 0;
  if (v.type == json::kind::number) {
    const char* end = v.text.data() + v.text.size();
    auto [ptr, ec] = std::from_chars(v.text.data(), end, n);
    if (ec == std::errc() && ptr == end) return n;
  }
  return error(quoted(key) + " must be a whole number in 64 bits");
}

// A number too large for a double, such as 1e999, makes from_chars report an error and is refused.
result<double> real_number(const json::value& v, std::string_view key) {
  double d = 0;
  if (v.type == json::kind::number) {
    const char* end = v.text.data() + v.text.size();
    auto [ptr, ec] = std::from_chars(v.text.data(), end, d);
    if (ec == std::errc() && ptr == end && std::isfinite(d)) return d;
  }
  return error(quoted(key) + " must be a finite number");
}

// Both ends belong to the range.
status check_range(std::int64_t n, std::int64_t low, std::int64_t high, std::string_view key) {
  if (n >= low && n <= high) return {};
  return error(quoted(key) + " must be from " + std::to_string(low) + " to " + std::to_string(high));
}

// The members of an object by key; a repeated key keeps its last value.
std::map<std::string_view, const json::value*> members_of(const json::value& object) {
  // The result points into the object, which must outlive it.
  std::map<std::string_view, const json::value*> out;
  for (const auto& m : object.members) out[m.key] = &m.item;
  return out;
}

// One row of a name table. one_of uses the rows both to look a name up and to list the choices in
// its error, so a new row is enough for both.
template <class Enum>
struct named {
  std::string_view Name;
  Enum Value;
};

const named<sim::table> tables[] = {
    {"holding", table::holding},
    {"input", table::input},
    {"coil", table::coil},
    {"discrete_input", table::discrete_input},
};

const named<value_format> formats[] = {
    {"int16", value_format::int16},     {"uint16", value_format::uint16},   {"int32", value_format::int32},
    {"uint32", value_format::uint32},   {"int64", value_format::int64},     {"uint64", value_format::uint64},
    {"float32", value_format::float32}, {"float64", value_format::float64},
};

// Used for every format longer than one register, so a float64 takes these names too: they tell
// whether the words are reversed and whether the bytes in each word are swapped.
const named<sim::byte_order> byte_orders_32[] = {
    {"ABCD", byte_order::abcd},
    {"CDAB", byte_order::cdab},
    {"BADC", byte_order::badc},
    {"DCBA", byte_order::dcba},
};
// A single word has no word order, so only the byte swap remains, and "BA" shares badc with the
// longer formats.
const named<sim::byte_order> byte_orders_16[] = {
    {"AB", byte_order::abcd},
    {"BA", byte_order::badc},
};

// The value of a string key among `names`, or an error listing them.
template <class Enum, std::size_t N>
result<Enum> one_of(const std::map<std::string_view, const json::value*>& members, std::string_view key,
                    const named<Enum> (&names)[N]) {
  // at() throws when the key is absent, so callers test for it first. The names are compared
  // exactly, upper and lower case included.
  const json::value* v = members.at(key);
  if (v->type == json::kind::string) {
    for (const auto& n : names) {
      if (n.Name == v->text) return n.Value;
    }
  }
  std::string list;
  for (const auto& n : names) list += (list.empty() ? "" : ", ") + quoted(n.Name);
  return error(quoted(key) + " must be one of " + list);
}

// The number of 16-bit registers a value of the format takes up.
std::uint16_t words_of(value_format f) {
  switch (f) {
    case value_format::int16:
    case value_format::uint16: return 1;
    case value_format::int32:
    case value_format::uint32:
    case value_format::float32: return 2;
    case value_format::int64:
    case value_format::uint64:
    case value_format::float64: return 4;
  }
  return 1;
}

// A whole number of `entry`'s range, uint64 values above 2^63 kept as their two's complement.
result<std::int64_t> whole_in_range(const json::value& v, std::string_view key, const register_entry& entry) {
  const whole_range range = range_of(entry);
  const std::string want =
      quoted(key) + " must be from " + std::to_string(range.Low) + " to " + std::to_string(range.High);
  if (v.type != json::kind::number) return error(quoted(key) + " must be a whole number in 64 bits");
  const char* end = v.text.data() + v.text.size();
  // whole_number stops at the int64 range, so uint64 is read on its own: 18446744073709551615 is
  // accepted and kept as -1, which value_bits casts back. A negative number takes the signed path
  // below and fails the lower bound of 0.
  if (entry.Format == value_format::uint64 && !v.text.starts_with("-")) {
    std::uint64_t u = 0;
    auto [ptr, ec] = std::from_chars(v.text.data(), end, u);
    // Too many digits is a fault of range, not of form, and gets the message with the limits.
    if (ec == std::errc::result_out_of_range) return error(want);
    if (ec != std::errc() || ptr != end) return error(quoted(key) + " must be a whole number in 64 bits");
    return static_cast<std::int64_t>(u);
  }
  auto n = whole_number(v, key);
  if (!n) return n.failure();
  // High is unsigned, so it is compared only with numbers from 0 up; cast to unsigned, a negative
  // number would look huge.
  if (n.value() < range.Low || (n.value() >= 0 && static_cast<std::uint64_t>(n.value()) > range.High)) {
    return error(want);
  }
  return n.value();
}

// Stops at the first fault. The messages do not say which entry is meant; parse_register_map puts
// "registers[i]: " in front.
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
    return error("unknown pattern " + quoted(pattern_it->second->text) + " (constant, counter, ramp or sine)");
  }

  // Leftover keys are refused rather than ignored, so a misspelt key or a "period" on a constant
  // is reported. Later steps rely on this: a key they find does belong to the pattern.
  for (const auto& [key, value] : members) {
    if (key == "name" || key == "address" || key == "words" || key == "pattern" || key == "table" || key == "format" ||
        key == "byte_order") {
      continue;
    }
    if (!contains(keys->Required, key) && !contains(keys->Optional, key)) {
      return error("key " + quoted(key) + " does not belong to pattern " + quoted(keys->Name));
    }
  }
  for (auto key : keys->Required) {
    if (!members.contains(key)) return error("pattern " + quoted(keys->Name) + " needs " + quoted(key));
  }
  // Checked here because at("address") further down would throw without it.
  if (!members.contains("address")) return error("\"address\" is missing");

  register_entry entry;
  entry.Pattern = keys->Pattern;
  if (auto it = members.find("name"); it != members.end()) {
    if (it->second->type != json::kind::string) return error("\"name\" must be a string");
    entry.Name = it->second->text;
  }

  // Where the value lives and how it is encoded, before its numbers can be checked.
  if (members.contains("table")) {
    auto t = one_of(members, "table", tables);
    if (!t) return t.failure();
    entry.Table = t.value();
  }
  const bool bits = entry.Table == table::coil || entry.Table == table::discrete_input;
  if (members.contains("format")) {
    if (bits) return error("\"format\" belongs to registers, not to coils or discrete inputs");
    // Both would set Words, and they could contradict each other.
    if (members.contains("words")) return error("\"words\" follows from \"format\": give one of them");
    auto f = one_of(members, "format", formats);
    if (!f) return f.failure();
    entry.Format = f.value();
    entry.Words = words_of(f.value());
  }
  if (members.contains("byte_order")) {
    // Coils and discrete inputs cannot have a format, so this refuses a byte order for them as
    // well.
    if (!entry.Format) return error("\"byte_order\" needs a \"format\"");
    auto order = entry.Words == 1 ? one_of(members, "byte_order", byte_orders_16)
                                  : one_of(members, "byte_order", byte_orders_32);
    if (!order) return order.failure();
    entry.ByteOrder = order.value();
  }
  if (auto it = members.find("words"); it != members.end()) {
    auto n = whole_number(*it->second, "words");
    if (!n) return n.failure();
    // A bit takes 1 only and a plain register value 1 or 2; values of four registers can be had
    // only through a 64-bit format.
    if (n.value() != 1 && (bits || n.value() != 2)) {
      return error(bits ? "\"words\" of a bit must be 1" : "\"words\" must be 1 or 2");
    }
    entry.Words = static_cast<std::uint16_t>(n.value());
  }
  // value_bits counts in integer arithmetic, whose result would be wrong as the bits of a float.
  if (is_float(entry) && entry.Pattern == pattern::counter) {
    return error("pattern \"counter\" counts whole numbers: not for \"float32\" or \"float64\"");
  }

  auto address = whole_number(*members.at("address"), "address");
  if (!address) return address.failure();
  // Words must be final by now. A value of two registers may start at 65534 at the latest, taking
  // 65534 and 65535; this keeps the per-register tables here and in live_registers from being
  // indexed past their end.
  const std::int64_t last_address = 0x10000 - entry.Words;
  if (status in_range = check_range(address.value(), 0, last_address, "address"); !in_range.ok()) {
    return in_range.failure();
  }
  entry.Address = static_cast<std::uint16_t>(address.value());

  if (is_float(entry)) {
    if (auto it = members.find("value"); it != members.end()) {
      auto d = real_number(*it->second, "value");
      if (!d) return d.failure();
      // 1e39 is finite as a double but has no finite float32 form.
      if (entry.Format == value_format::float32 && !std::isfinite(static_cast<float>(d.value()))) {
        return error("\"value\" is beyond the range of a float32");
      }
      entry.Real = d.value();
    }
  } else {
    // At most one of the two is present, since "value" belongs to constant and "start" to counter.
    for (std::string_view key : {"value", "start"}) {
      auto it = members.find(key);
      if (it == members.end()) continue;
      auto n = whole_in_range(*it->second, key, entry);
      if (!n) return n.failure();
      (key == "value" ? entry.Value : entry.Start) = n.value();
    }
    // Any int64 will do, whatever the entry's width: the counter wraps, and a negative step counts
    // down.
    if (auto it = members.find("step"); it != members.end()) {
      auto n = whole_number(*it->second, "step");
      if (!n) return n.failure();
      entry.Step = n.value();
    }
  }

  // The pointers lead into the local entry and are used only before it is returned. Ends of a ramp
  // or sine outside a whole-number range are not refused, because the evaluation holds the result
  // within the range.
  const std::pair<std::string_view, double*> reals[] = {{"from", &entry.From},
                                                        {"to", &entry.To},
                                                        {"offset", &entry.Offset},
                                                        {"amplitude", &entry.Amplitude},
                                                        {"period", &entry.Period}};
  for (const auto& [key, field] : reals) {
    auto it = members.find(key);
    if (it == members.end()) continue;
    auto d = real_number(*it->second, key);
    if (!d) return d.failure();
    *field = d.value();
  }
  // The period is a divisor in both patterns, so 0 must not get through. The other patterns do not
  // use it and are not checked.
  if ((entry.Pattern == pattern::ramp || entry.Pattern == pattern::sine) && !(entry.Period > 0)) {
    return error("\"period\" must be above 0 seconds");
  }
  return entry;
}

}  // namespace

// Without a format a value may be meant as signed or unsigned, so the range spans both: one word
// takes -32768 to 65535, and -1 and 65535 give the same bits.
std::int64_t lowest_value(std::uint16_t words) { return words == 2 ? -2147483648LL : -32768; }
std::int64_t highest_value(std::uint16_t words) { return words == 2 ? 4294967295LL : 65535; }

// High is unsigned so that the largest uint64 fits. Float formats have no whole-number range and
// get an empty result, so callers test is_float first.
whole_range range_of(const register_entry& entry) {
  if (entry.Table == table::coil || entry.Table == table::discrete_input) return {0, 1};
  if (!entry.Format) {
    return {lowest_value(entry.Words), static_cast<std::uint64_t>(highest_value(entry.Words))};
  }
  switch (*entry.Format) {
    case value_format::int16: return {-32768, 32767};
    case value_format::uint16: return {0, 65535};
    case value_format::int32: return {-2147483648LL, 2147483647};
    case value_format::uint32: return {0, 4294967295u};
    case value_format::int64:
      return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    case value_format::uint64: return {0, std::numeric_limits<std::uint64_t>::max()};
    case value_format::float32:
    case value_format::float64: break;
  }
  return {};
}

// An entry without a format equals neither and counts as whole-number.
bool is_float(const register_entry& entry) {
  return entry.Format == value_format::float32 || entry.Format == value_format::float64;
}

result<register_map> parse_register_map(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return error("not valid JSON: " + doc.failure().text());
  const json::value& root = doc.value();
  if (root.type != json::kind::object) return error("the map must be a JSON object");
  for (const auto& m : root.members) {
    if (m.key != "registers") return error("unknown key " + quoted(m.key) + " (only \"registers\")");
  }
  auto members = members_of(root);
  auto list = members.find("registers");
  // An empty array is accepted and gives a map without entries.
  if (list == members.end() || list->second->type != json::kind::array) {
    return error("\"registers\" must be an array");
  }

  register_map map;
  // Entry index of each claimed register, per table.
  std::vector<std::vector<int>> owners(table_count, std::vector<int>(0x10000, -1));
  for (std::size_t i = 0; i < list->second->elements.size(); ++i) {
    const std::string where = "registers[" + std::to_string(i) + "]: ";
    auto entry = parse_entry(list->second->elements[i]);
    if (!entry) return error(where + entry.failure().text());
    // Tables are claimed separately, so holding register 10 and coil 10 can both exist.
    auto& owner = owners[static_cast<std::size_t>(entry.value().Table)];
    for (std::uint32_t a = entry.value().Address; a < entry.value().Address + entry.value().Words; ++a) {
      // If registers[0] has two words at 10, it owns 10 and 11; a registers[1] at 11 is then
      // refused with both indexes in the message.
      if (owner[a] >= 0) {
        return error(where + "register " + std::to_string(a) + " is already taken by registers[" +
                     std::to_string(owner[a]) + "]");
      }
      owner[a] = static_cast<int>(i);
    }
    // Moved from last, after the claims have read it. Each element either lands here or ends the
    // parse, so positions in Entries match those in the JSON array.
    map.Entries.push_back(std::move(entry.value()));
  }
  return map;
}

}  // namespace fieldpoll::sim
