#include "config/decode_config.h"

#include <cstdint>
#include <string>
#include <vector>

#include "config/number_text.h"
#include "json/json.h"

namespace fieldpoll {
namespace {

using json::kind;

class decoder;

// One field of a record: its JSON key and how a value lands in it.
template <class Record>
struct field {
  std::string_view key;
  void (*decode)(decoder&, const json::value&, Record&);
};

// Decodes values into fields, counting type mismatches instead of stopping at them.
class decoder {
 public:
  bool mismatched() const { return mismatched_; }

  void text(const json::value& v, std::string& into) {
    if (v.type == kind::string) {
      into = v.text;
    } else if (v.type != kind::null) {
      mismatched_ = true;
    }
  }

  void integer(const json::value& v, std::int64_t& into) {
    if (v.type == kind::null) return;
    const auto n = v.type == kind::number ? integer_from_json(v.text) : std::nullopt;
    if (n) {
      into = *n;
    } else {
      mismatched_ = true;
    }
  }

  void real(const json::value& v, float& into) {
    if (v.type == kind::null) return;
    const auto f = v.type == kind::number ? float_from_json(v.text) : std::nullopt;
    if (f) {
      into = *f;
    } else {
      mismatched_ = true;
    }
  }

  // An object is merged key by key into what `into` already holds.
  template <class Record, std::size_t N>
  void record(const json::value& v, Record& into, const field<Record> (&fields)[N]) {
    if (v.type == kind::null) return;
    if (v.type != kind::object) {
      mismatched_ = true;
      return;
    }
    for (const json::member& m : v.members) {
      if (const field<Record>* f = match(fields, m.key)) f->decode(*this, m.item, into);
    }
  }

  // Element i is decoded over the element already at i (a new one starts all zero); the
  // list then has exactly as many elements as the array.
  template <class Record, std::size_t N>
  void list(const json::value& v, std::vector<Record>& into, const field<Record> (&fields)[N]) {
    if (v.type == kind::null) {
      into.clear();
      return;
    }
    if (v.type != kind::array) {
      mismatched_ = true;
      return;
    }
    if (into.size() < v.elements.size()) into.resize(v.elements.size());
    for (std::size_t i = 0; i < v.elements.size(); ++i) record(v.elements[i], into[i], fields);
    into.resize(v.elements.size());
  }

 private:
  // An exact match first, then one under case folding.
  template <class Record, std::size_t N>
  static const field<Record>* match(const field<Record> (&fields)[N], std::string_view key) {
    for (const auto& f : fields) {
      if (f.key == key) return &f;
    }
    for (const auto& f : fields) {
      if (json::equal_fold(f.key, key)) return &f;
    }
    return nullptr;
  }

  bool mismatched_ = false;
};

const field<register_> register_fields[] = {
    {"name", [](decoder& d, const json::value& v, register_& r) { d.text(v, r.Name); }},
    {"type", [](decoder& d, const json::value& v, register_& r) { d.text(v, r.Type); }},
    {"address", [](decoder& d, const json::value& v, register_& r) { d.integer(v, r.Address); }},
    {"quantity", [](decoder& d, const json::value& v, register_& r) { d.integer(v, r.Quantity); }},
    {"factor", [](decoder& d, const json::value& v, register_& r) { d.real(v, r.Factor); }},
    {"unit", [](decoder& d, const json::value& v, register_& r) { d.text(v, r.Unit); }},
};

const field<mod_bus> mod_bus_fields[] = {
    {"protocol", [](decoder& d, const json::value& v, mod_bus& m) { d.text(v, m.Protocol); }},
    {"baud_rate", [](decoder& d, const json::value& v, mod_bus& m) { d.integer(v, m.BaudRate); }},
    {"slave_address", [](decoder& d, const json::value& v, mod_bus& m) { d.integer(v, m.SlaveAddress); }},
    {"host", [](decoder& d, const json::value& v, mod_bus& m) { d.text(v, m.Host); }},
    {"port", [](decoder& d, const json::value& v, mod_bus& m) { d.integer(v, m.Port); }},
};

const field<device> device_fields[] = {
    {"name", [](decoder& d, const json::value& v, device& x) { d.text(v, x.Name); }},
    {"type", [](decoder& d, const json::value& v, device& x) { d.text(v, x.Type); }},
    {"modbus", [](decoder& d, const json::value& v, device& x) { d.record(v, x.Modbus, mod_bus_fields); }},
    {"registers",
     [](decoder& d, const json::value& v, device& x) { d.list(v, x.Registers, register_fields); }},
};

const field<config> config_fields[] = {
    {"sample_rate", [](decoder& d, const json::value& v, config& c) { d.integer(v, c.SampleRate); }},
    {"influxdb_host", [](decoder& d, const json::value& v, config& c) { d.text(v, c.InfluxdbHost); }},
    {"influxdb_port", [](decoder& d, const json::value& v, config& c) { d.integer(v, c.InfluxdbPort); }},
    {"influxdb_token", [](decoder& d, const json::value& v, config& c) { d.text(v, c.InfluxdbToken); }},
    {"devices", [](decoder& d, const json::value& v, config& c) { d.list(v, c.Devices, device_fields); }},
};

}  // namespace

status decode_config(std::string_view text, config& into) {
  const result<json::value> parsed = json::parse(text);
  if (!parsed) return parsed.failure();
  decoder d;
  d.record(parsed.value(), into, config_fields);
  if (d.mismatched()) return error("configuration value of the wrong type");
  return {};
}

}  // namespace fieldpoll
