#include "probe/config_warnings.h"

#include <cstddef>
#include <cstdio>
#include <map>

#include "config/options.h"
#include "probe/store_name_warnings.h"
#include "probe/store_settings_warnings.h"
#include "store/line_protocol.h"

namespace fieldpoll::probe {
namespace {

// Whether the file writes a factor for register `r` of device `d` (null counts as none,
// since it leaves the factor at 0); nothing when the document does not show that register.
std::optional<bool> factor_written(const json::value* document, std::size_t d, std::size_t r) {
  if (document == nullptr) return std::nullopt;
  const json::value* devices = json::find_member(*document, "devices");
  if (devices == nullptr || devices->type != json::kind::array || d >= devices->elements.size()) return std::nullopt;
  const json::value* registers = json::find_member(devices->elements[d], "registers");
  if (registers == nullptr || registers->type != json::kind::array || r >= registers->elements.size()) {
    return std::nullopt;
  }
  const json::value* factor = json::find_member(registers->elements[r], "factor");
  return factor != nullptr && factor->type != json::kind::null;
}

std::string device_label(const device& dev) { return "device " + quote(dev.Name); }

std::string register_label(const device& dev, const register_& reg) {
  return device_label(dev) + " register " + quote(reg.Name);
}

void register_warnings(std::vector<std::string>& out, const device& dev, const register_& reg,
                       std::optional<bool> has_factor) {
  const std::string label = "warning: " + register_label(dev, reg);
  if (field_name_refused(reg.Name)) {
    out.push_back(label + ": the store refuses this field name (\"invalid field key\"): a point holding it is not stored at all");
  }
  if (reg.Factor == 0.0f) {
    out.push_back(label + (has_factor == false ? " has no factor" : " has factor 0") + ": every reading is 0");
  }
  if (reg.Quantity != 1 && reg.Quantity != 2) {
    out.push_back(label + " has quantity " + std::to_string(reg.Quantity) +
                  ": only 1 or 2 registers make a value, so it is never stored");
  }
}

void duplicate_warnings(std::vector<std::string>& out, const device& dev) {
  std::map<std::string, std::size_t> count;
  for (const register_& reg : dev.Registers) ++count[reg.Name];
  for (const register_& reg : dev.Registers) {
    std::size_t& n = count[reg.Name];
    if (n < 2) continue;
    out.push_back("warning: " + register_label(dev, reg) + " is configured " + std::to_string(n) +
                  " times: one field is stored, in the first one's place, with the last value read");
    n = 0;  // once per name
  }
}

}  // namespace

bool is_polled(const device& d) { return d.Modbus.Protocol == "tcp"; }

bool field_name_refused(const std::string& name) {
  std::string escaped;
  append_field_name_escaped(escaped, name);
  return escaped.empty() || (escaped.size() == 2 && escaped[0] == '\\');
}

bool measurement_refused(const std::string& name) {
  std::string escaped;
  append_measurement_escaped(escaped, name);
  return escaped.empty();
}

std::vector<std::string> config_warnings(const config& cfg, const json::value* document,
                                         const std::string& path, std::optional<unsigned> file_mode) {
  std::vector<std::string> out;
  if (file_mode && (*file_mode & 0004u) != 0 && !cfg.InfluxdbToken.empty()) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", *file_mode & 07777u);
    out.push_back("warning: " + path + " holds influxdb_token and is readable by every user (mode " + mode +
                  "); restrict it, e.g. chmod o-r");
  }
  if (cfg.SampleRate <= 0) {
    out.push_back("warning: sample_rate is " + std::to_string(cfg.SampleRate) +
                  ": fieldpoll starts each pass right after the last, without pause");
  }
  for (std::string& w : store_settings_warnings(cfg)) out.push_back(std::move(w));
  for (std::size_t d = 0; d < cfg.Devices.size(); ++d) {
    const device& dev = cfg.Devices[d];
    if (!is_polled(dev)) {
      out.push_back("warning: " + device_label(dev) + " is left out: its protocol is " + quote(dev.Modbus.Protocol) +
                    ", and only exactly \"tcp\" is polled");
      continue;
    }
    if (measurement_refused(dev.Name)) {
      out.push_back("warning: " + device_label(dev) +
                    " has an empty name: the store refuses its points (\"invalid name\")");
    }
    for (std::string& w : store_name_warnings(dev)) out.push_back(std::move(w));
    for (std::size_t r = 0; r < dev.Registers.size(); ++r) {
      register_warnings(out, dev, dev.Registers[r], factor_written(document, d, r));
    }
    duplicate_warnings(out, dev);
  }
  return out;
}

}  // namespace fieldpoll::probe
