/*
 * Fills a config straight from JSON scan events, without building a tree. The syntax of the whole
 * text is checked first, so a malformed text leaves the config untouched. The sink then keeps a
 * stack of frames, one for each open object or array: a key is resolved to a slot through the
 * field tables, the value after it takes that slot, and std::visit picks the store or open
 * overload for the slot's type. A value of the wrong type leaves its field as it was and decoding
 * goes on, so one pass finds every mismatch.
 */
#include "config/decode_config.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "config/json_number.h"
#include "json/json.h"
#include "json/scanner.h"
#include "json/string_text.h"

namespace fieldpoll {
namespace {

using json::kind;

// One tag of a tag set, filled only by a string.
struct tag_value {
  // The set rather than the entry: the entry is made only once a string arrives, so a null or a
  // value of the wrong type adds no tag.
  tag_set* Set;
  std::string Key;
};

// Where the next JSON value goes: a field, a record, a list, or nowhere (skipped).
// A register's factor fills both its float and its double from the one text.
struct factor_of {
  register_* Register;
};
using slot = std::variant<std::monostate, std::string*, std::int64_t*, std::optional<std::int64_t>*, bool*, factor_of,
                          config*, device*, mod_bus*, register_*, std::vector<device>*, std::vector<register_>*,
                          tag_set*, tag_value>;

// These two traits steer the compile-time branches below. A new record or list type has to be
// named here as well as in slot, or its objects and arrays are refused as mismatches.
template <class T>
constexpr bool is_record = std::is_same_v<T, config> || std::is_same_v<T, device> || std::is_same_v<T, mod_bus> ||
                           std::is_same_v<T, register_>;
template <class T>
constexpr bool is_list = std::is_same_v<T, std::vector<device>> || std::is_same_v<T, std::vector<register_>>;

// One field of a record: its JSON key and its place in the record.
template <class Record>
struct field {
  std::string_view key;
  // The slot points into the record passed in, so it is good only while that record stays where it
  // is.
  slot (*of)(Record&);
};

const field<register_> register_fields[] = {
    {"name", [](register_& r) -> slot { return &r.Name; }},
    {"type", [](register_& r) -> slot { return &r.Type; }},
    {"address", [](register_& r) -> slot { return &r.Address; }},
    {"quantity", [](register_& r) -> slot { return &r.Quantity; }},
    {"factor", [](register_& r) -> slot { return factor_of{&r}; }},
    {"unit", [](register_& r) -> slot { return &r.Unit; }},
    {"table", [](register_& r) -> slot { return &r.Table; }},
    {"format", [](register_& r) -> slot { return &r.Format; }},
    {"byte_order", [](register_& r) -> slot { return &r.ByteOrder; }},
};

const field<mod_bus> mod_bus_fields[] = {
    {"protocol", [](mod_bus& m) -> slot { return &m.Protocol; }},
    {"baud_rate", [](mod_bus& m) -> slot { return &m.BaudRate; }},
    {"slave_address", [](mod_bus& m) -> slot { return &m.SlaveAddress; }},
    {"host", [](mod_bus& m) -> slot { return &m.Host; }},
    {"port", [](mod_bus& m) -> slot { return &m.Port; }},
    {"unit_id", [](mod_bus& m) -> slot { return &m.UnitId; }},
};

const field<device> device_fields[] = {
    {"name", [](device& d) -> slot { return &d.Name; }},
    {"type", [](device& d) -> slot { return &d.Type; }},
    {"modbus", [](device& d) -> slot { return &d.Modbus; }},
    {"registers", [](device& d) -> slot { return &d.Registers; }},
    {"byte_order", [](device& d) -> slot { return &d.ByteOrder; }},
    {"group_reads", [](device& d) -> slot { return &d.GroupReads; }},
    {"tags", [](device& d) -> slot { return &d.Tags; }},
};

const field<config> config_fields[] = {
    {"sample_rate", [](config& c) -> slot { return &c.SampleRate; }},
    {"influxdb_host", [](config& c) -> slot { return &c.InfluxdbHost; }},
    {"influxdb_port", [](config& c) -> slot { return &c.InfluxdbPort; }},
    {"influxdb_token", [](config& c) -> slot { return &c.InfluxdbToken; }},
    {"buffer_points", [](config& c) -> slot { return &c.BufferPoints; }},
    {"devices", [](config& c) -> slot { return &c.Devices; }},
    {"influxdb_org", [](config& c) -> slot { return &c.InfluxdbOrg; }},
    {"influxdb_bucket", [](config& c) -> slot { return &c.InfluxdbBucket; }},
    {"tags", [](config& c) -> slot { return &c.Tags; }},
};

// An exact match first, then one under case folding; nowhere if neither.
template <class Record, std::size_t N>
slot match(const field<Record> (&fields)[N], Record& record, std::string_view key) {
  for (const auto& f : fields) {
    if (f.key == key) return f.of(record);
  }
  for (const auto& f : fields) {
    if (json::equal_fold(f.key, key)) return f.of(record);
  }
  // The empty slot holds std::monostate: a scalar sent there is dropped and an object or array is
  // skipped whole, so an unknown key is not an error.
  return {};
}

slot field_slot(config& c, std::string_view key) { return match(config_fields, c, key); }
slot field_slot(device& d, std::string_view key) { return match(device_fields, d, key); }
slot field_slot(mod_bus& m, std::string_view key) { return match(mod_bus_fields, m, key); }
slot field_slot(register_& r, std::string_view key) { return match(register_fields, r, key); }

// Decodes straight from the reader's events into the records, so that values nobody
// asked for are skipped without being stored. Runs only over text of valid syntax.
class config_sink {
 public:
  // With null notes only mismatched_ is recorded; paths, found texts and written factors are not
  // gathered.
  config_sink(config& into, config_notes* notes) : root_(&into), notes_(notes) {}

  bool mismatched() const { return mismatched_; }

  // Relies on the enclosing object having pushed its frame. The slot waits in that frame until the
  // value arrives.
  void key(std::string_view raw) {
    frame& f = frames_.back();
    f.next = std::visit(
        [&](auto target) -> slot {
          if constexpr (std::is_pointer_v<decltype(target)>) {
            if constexpr (is_record<std::remove_pointer_t<decltype(target)>>) {
              std::string written = json::decode_string(raw);
              // Looked up before the key's text is moved into the frame.
              slot matched = field_slot(*target, written);
              if (notes_ != nullptr) f.key_written = std::move(written);
              return matched;
            }
            if constexpr (std::is_same_v<decltype(target), tag_set*>) {
              std::string written = json::decode_string(raw);  // tag keys are matched exactly
              // Copied, because the slot takes the text itself on the next line.
              if (notes_ != nullptr) f.key_written = written;
              return tag_value{target, std::move(written)};
            }
          }
          // Keys inside a skipped object lead nowhere too, so a known name nested in an unknown
          // value cannot reach a record.
          return {};
        },
        f.target);
  }

  void scalar(kind k, std::string_view raw) {
    if (k != kind::null) note_factor();
    std::visit([&](auto into) { store(into, k, raw); }, next_slot());
  }

  void begin(kind k) {
    // Has to come before open pushes a frame, as note_factor looks for the register in the top
    // frame.
    note_factor();
    std::visit([&](auto into) { open(into, k); }, next_slot());
  }

  void end() {
    // A copy, since pop_back destroys the original.
    const frame f = frames_.back();
    frames_.pop_back();
    // A list has as many elements as its array, whatever it held before.
    std::visit(
        [&](auto target) {
          if constexpr (std::is_pointer_v<decltype(target)>) {
            using list = std::remove_pointer_t<decltype(target)>;
            if constexpr (is_list<list>) {
              // If "devices" is given twice, first with three elements and then with one, the
              // second array decodes over element 0 and this drops the other two.
              target->resize(f.count);
              if (notes_ != nullptr) forget_notes_beyond<list>(f.count);
            }
          }
        },
        f.target);
  }

 private:
  // Skipped objects and arrays get a frame as well, so that each end() pops what its own begin()
  // pushed.
  struct frame {
    slot target;             // the record or list being filled; nowhere for a skipped value
    std::size_t count = 0;   // lists: elements so far
    slot next;               // records: the field of the latest key
    std::string key_written;  // records, with notes: the latest key as the text has it
  };

  // Where the value being decoded sits, as "devices[1].registers[0].factor".
  std::string value_path() const {
    // Stays empty when the root value itself has the wrong type, as no frame is open then.
    std::string out;
    // The outer frames still hold their latest key or count, so a walk from the outermost gives
    // the path: the config's frame adds "devices", a list with count 2 adds "[1]", the device's
    // frame adds ".registers".
    for (const frame& f : frames_) {
      std::visit(
          [&](auto target) {
            if constexpr (std::is_pointer_v<decltype(target)>) {
              using held = std::remove_pointer_t<decltype(target)>;
              if constexpr (is_record<held> || std::is_same_v<held, tag_set>) {
                out += (out.empty() ? "" : ".") + f.key_written;
              }
              // next_slot has already counted the current element, hence the minus one.
              if constexpr (is_list<held>) out += "[" + std::to_string(f.count - 1) + "]";
            }
          },
          f.target);
    }
    return out;
  }

  // A number that integer_from_json refuses has kind number both as found and as wanted; `whole`
  // then tells that an integer was needed.
  void mismatch(kind found, std::string_view raw, kind wanted, bool whole = false) {
    mismatched_ = true;
    if (notes_ == nullptr) return;
    // Stays empty for an object or array, whose contents have not been read at this point.
    std::string found_text;
    if (found == kind::string) {
      found_text = json::decode_string(raw);
    } else if (found == kind::number || found == kind::boolean) {
      found_text = raw;
    }
    notes_->Mismatches.push_back({value_path(), found, std::move(found_text), wanted, whole});
  }

  // The slot of the value that starts now. List elements are decoded over the element
  // already at the same position; a new one starts all zero.
  slot next_slot() {
    // Only the outermost value finds no open frame; it goes to the config itself.
    if (frames_.empty()) return root_;
    frame& f = frames_.back();
    return std::visit(
        [&](auto target) -> slot {
          if constexpr (std::is_pointer_v<decltype(target)>) {
            using list = std::remove_pointer_t<decltype(target)>;
            if constexpr (is_list<list>) {
              // The positions are kept outside the frames because the factor notes need them while
              // a register's or a list's frame is on top.
              if constexpr (std::is_same_v<list, std::vector<device>>) device_at_ = f.count;
              if constexpr (std::is_same_v<list, std::vector<register_>>) register_at_ = f.count;
              // Growing may move the elements, but no frame points into this list now: the
              // previous element's frame was popped by its end().
              if (target->size() <= f.count) target->emplace_back();
              // Counted whatever the value turns out to be: in [null, {...}] the null leaves a
              // zero element at 0 and the object fills element 1.
              return &(*target)[f.count++];
            }
          }
          return f.next;
        },
        f.target);
  }

  // A value other than null for the factor of the register being decoded is noted.
  void note_factor() {
    if (notes_ == nullptr || frames_.empty()) return;
    const frame& f = frames_.back();
    if (!std::holds_alternative<register_*>(f.target) || !std::holds_alternative<factor_of>(f.next)) return;
    auto& rows = notes_->FactorWritten;
    // Rows grow only as far as a factor is seen, so readers must take a missing entry as not
    // written.
    if (rows.size() <= device_at_) rows.resize(device_at_ + 1);
    if (rows[device_at_].size() <= register_at_) rows[device_at_].resize(register_at_ + 1);
    rows[device_at_][register_at_] = true;
  }

  // A list cut short drops the notes of the elements it lost.
  template <class List>
  void forget_notes_beyond(std::size_t count) {
    auto& rows = notes_->FactorWritten;
    if constexpr (std::is_same_v<List, std::vector<device>>) {
      if (rows.size() > count) rows.resize(count);
    } else if (device_at_ < rows.size() && rows[device_at_].size() > count) {
      // When a register list ends, device_at_ is still the device that owns it, so only that
      // device's row is cut.
      rows[device_at_].resize(count);
    }
  }

  void store(std::monostate, kind, std::string_view) {}
  // Null keeps what the field holds, be it the default or the value of an earlier duplicate key.
  // The other overloads do the same, except the one for lists.
  void store(std::string* into, kind k, std::string_view raw) {
    if (k == kind::string) {
      *into = json::decode_string(raw);
    } else if (k != kind::null) {
      mismatch(k, raw, kind::string);
    }
  }
  void store(std::int64_t* into, kind k, std::string_view raw) {
    if (k == kind::null) return;
    // Only a JSON number is tried: a quoted "502" is a mismatch, not converted.
    const auto n = k == kind::number ? integer_from_json(raw) : std::nullopt;
    if (n) {
      *into = *n;
    } else {
      mismatch(k, raw, kind::number, true);
    }
  }
  void store(std::optional<std::int64_t>* into, kind k, std::string_view raw) {
    // Null does not clear a value that an earlier duplicate key has set.
    if (k == kind::null) return;
    const auto n = k == kind::number ? integer_from_json(raw) : std::nullopt;
    if (n) {
      *into = *n;
    } else {
      mismatch(k, raw, kind::number, true);
    }
  }
  void store(bool* into, kind k, std::string_view raw) {
    if (k == kind::boolean) {
      *into = raw == "true";
    } else if (k != kind::null) {
      mismatch(k, raw, kind::boolean);
    }
  }
  void store(factor_of into, kind k, std::string_view raw) {
    if (k == kind::null) return;
    // Reading as a float alone decides whether the number is accepted.
    const auto f = k == kind::number ? float_from_json(raw) : std::nullopt;
    if (f) {
      into.Register->Factor = *f;
      // Read from the text again, not widened from the float, which would turn 0.1 into
      // 0.10000000149011612.
      into.Register->FactorDouble = double_from_json(raw);
    } else {
      mismatch(k, raw, kind::number);
    }
  }
  void store(tag_value into, kind k, std::string_view raw) {
    if (k == kind::string) {
      (*into.Set)[into.Key] = json::decode_string(raw);
    } else if (k != kind::null) {
      mismatch(k, raw, kind::string);
    }
  }
  void store(tag_set*, kind k, std::string_view raw) {
    if (k != kind::null) mismatch(k, raw, kind::object);
  }
  // The conditions of this template and the next exclude each other, so a record or list pointer
  // fits exactly one; the other slot types have plain overloads.
  template <class Record, std::enable_if_t<is_record<Record>, int> = 0>
  void store(Record*, kind k, std::string_view raw) {
    if (k != kind::null) mismatch(k, raw, kind::object);
  }
  template <class List, std::enable_if_t<is_list<List>, int> = 0>
  void store(List* into, kind k, std::string_view raw) {
    if (k == kind::null) {
      // Here null does change the target: the list loses the elements it held.
      into->clear();
    } else {
      mismatch(k, raw, kind::array);
    }
  }

  template <class T>
  void open(T into, kind k) {
    if constexpr (std::is_pointer_v<T>) {
      using target = std::remove_pointer_t<T>;
      if ((is_record<target> && k == kind::object) || (is_list<target> && k == kind::array) ||
          (std::is_same_v<target, tag_set> && k == kind::object)) {
        // The count starts at 0 even if the list already has elements, which is how a repeated
        // array decodes over the earlier one.
        frames_.push_back({into, 0, {}, {}});
        return;
      }
      // The wanted kind follows from the target's type; the pointers left for the last branch are
      // the two integer ones.
      mismatch(k, {},
               is_record<target> || std::is_same_v<target, tag_set> ? kind::object
               : is_list<target>                                    ? kind::array
               : std::is_same_v<target, std::string>                ? kind::string
               : std::is_same_v<target, bool>                       ? kind::boolean
                                                                    : kind::number,
               std::is_same_v<target, std::int64_t> || std::is_same_v<target, std::optional<std::int64_t>>);
    } else if constexpr (std::is_same_v<T, factor_of>) {
      mismatch(k, {}, kind::number);
    }
    frames_.push_back({});  // skipped, with everything inside it
  }
  // Preferred over the template, which would skip the contents of a tag's object or array without
  // recording a mismatch.
  void open(const tag_value&, kind k) {
    mismatch(k, {}, kind::string);  // a tag's value is a string, not an object or an array
    frames_.push_back({});
  }

  slot root_;
  config_notes* notes_;
  std::vector<frame> frames_;
  std::size_t device_at_ = 0;    // the device element being decoded
  std::size_t register_at_ = 0;  // the register element being decoded
  bool mismatched_ = false;
};

}  // namespace

// Both sizes are tested before indexing. If the only factor noted is at device 1, register 0,
// there are two rows and the first is empty: (0, 0) stops at that row's size and gives false, (1,
// 0) gives true.
bool config_notes::factor_written(std::size_t d, std::size_t r) const {
  return d < FactorWritten.size() && r < FactorWritten[d].size() && FactorWritten[d][r];
}

// On a type mismatch the status is a failure, yet `into` holds every value that did fit, so a
// caller must not take a failed config for an unchanged one.
status decode_config(std::string_view text, config& into, config_notes* notes) {
  if (status checked = json::check_syntax(text); !checked.ok()) {
    if (notes != nullptr) {
      notes->SyntaxFault = json::find_syntax_fault(text);
      if (notes->SyntaxFault) {
        // An offset equal to the text's size, as when the text breaks off, gives an empty excerpt;
        // a larger one would make substr throw.
        const std::string_view rest = text.substr(notes->SyntaxFault->Offset);
        // Without a further line feed find returns npos, the largest value, so min picks the
        // limit.
        notes->AtSyntaxFault = rest.substr(0, std::min(rest.find('\n'), config_notes::syntax_excerpt_limit));
      }
    }
    return checked;
  }
  config_sink sink(into, notes);
  (void)json::scan(text, sink);  // the syntax is known to be right
  if (sink.mismatched()) return error("configuration value of the wrong type");
  return {};
}

}  // namespace fieldpoll
