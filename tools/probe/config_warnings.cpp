/*
 * Walks a loaded configuration and collects a warning line for each trap it recognises. File
 * permissions and the sample rate come first, then the devices in configured order, and within a
 * polled device its own settings, its registers and finally its repeated register names. Some
 * checks are delegated to helpers that return nothing when they have no complaint. Nothing is
 * changed or contacted.
 */
#include "probe/config_warnings.h"

#include <cstddef>
#include <cstdio>

#include "base/quote.h"
#include "config/register_settings.h"
#include "poll/remote.h"
#include "probe/key_use_warnings.h"
#include "probe/repeated_names.h"
#include "probe/store_name_warnings.h"
#include "store/line_protocol.h"

namespace fieldpoll::probe {
namespace {

std::string device_label(const device& dev) { return "device " + quote(dev.Name); }

std::string register_label(const device& dev, const register_& reg) {
  return device_label(dev) + " register " + quote(reg.Name);
}

// Appends the warnings for one register. `factor_written` tells a factor of 0 in the file from a
// missing one, which the numeric value alone cannot.
void register_warnings(std::vector<std::string>& out, const device& dev, const register_& reg,
                       bool factor_written) {
  const auto settings = settings_of(dev, reg);
  if (!settings) return;  // left out at start-up, which the loader reports
  // With a format, and for bits, a reading goes through a double and an absent factor is 1;
  // the quantity does not count.
  const bool as_double = settings->Format || reads_bits(settings->Table);
  const std::string label = "warning: " + register_label(dev, reg);
  if (field_name_refused(reg.Name)) {
    out.push_back(label + ": the store refuses this field name (\"invalid field key\"): a point holding it is not stored at all");
  }
  // Without a format, a missing factor is held as 0 and spoils every reading, so both cases warn.
  // With a format or for bits, just a written 0 does, because a missing one became 1 in
  // `settings`.
  if (as_double ? factor_written && settings->Factor == 0.0 : reg.Factor == 0.0f) {
    out.push_back(label + (factor_written ? " has factor 0" : " has no factor") + ": every reading is 0");
  }
  // Skipped for formats and bits, whose readings don't depend on this key. A quantity of 4 without
  // a format is reported here.
  if (!as_double && reg.Quantity != 1 && reg.Quantity != 2) {
    out.push_back(label + " has quantity " + std::to_string(reg.Quantity) +
                  ": only 1 or 2 registers make a value, so it is never stored");
  }
  // This check ignores quantities other than 1 and 2, so it doesn't repeat the complaint above.
  if (auto type = register_type_warning(dev, reg)) out.push_back(std::move(*type));
}

void duplicate_warnings(std::vector<std::string>& out, const device& dev) {
  // The views point into `dev.Registers`, which must stay unchanged while they are in use.
  std::vector<std::string_view> names;
  for (const register_& reg : dev.Registers) names.push_back(reg.Name);
  for (const repeated_name& r : repeated_names(names)) {
    out.push_back("warning: " + register_label(dev, dev.Registers[r.First]) + " is configured " +
                  std::to_string(r.Count) + " times: one field is stored, in the first one's place, with the last value read");
  }
}

}  // namespace

std::vector<std::string> config_warnings(const config& cfg, const config_notes& notes, const std::string& path,
                                         std::optional<unsigned> file_mode) {
  std::vector<std::string> out;
  // 0004 is the read bit for other users: mode 0644 warns, 0640 does not. An unknown mode or an
  // empty token skips the check.
  if (file_mode && (*file_mode & 0004u) != 0 && !cfg.InfluxdbToken.empty()) {
    char mode[8];
    // The mask drops the file type bits that stat() puts above the permissions, so 0100644 prints
    // as "0644". At most four octal digits remain, which fit the buffer with their terminator.
    std::snprintf(mode, sizeof mode, "%04o", *file_mode & 07777u);
    out.push_back("warning: " + path + " holds influxdb_token and is readable by every user (mode " + mode +
                  "); restrict it, e.g. chmod o-r");
  }
  if (cfg.SampleRate <= 0) {
    out.push_back("warning: sample_rate is " + std::to_string(cfg.SampleRate) +
                  ": fieldpoll starts each pass right after the last, without pause");
  }
  for (std::size_t d = 0; d < cfg.Devices.size(); ++d) {
    const device& dev = cfg.Devices[d];
    if (!poll::is_polled(dev)) {
      out.push_back("warning: " + device_label(dev) + " is left out: its protocol is " + quote(dev.Modbus.Protocol) +
                    ", and only exactly \"tcp\" is polled");
      continue;
    }
    if (measurement_refused(dev.Name)) {
      out.push_back("warning: " + device_label(dev) +
                    " has an empty name: the store refuses its points (\"invalid name\")");
    }
    if (auto slave = slave_address_warning(dev)) out.push_back(std::move(*slave));
    for (std::string& w : store_name_warnings(dev)) out.push_back(std::move(w));
    // Notes are looked up by position, so `cfg` must still have its devices and registers in the
    // order in which they were decoded.
    for (std::size_t r = 0; r < dev.Registers.size(); ++r) {
      register_warnings(out, dev, dev.Registers[r], notes.factor_written(d, r));
    }
    duplicate_warnings(out, dev);
  }
  return out;
}

}  // namespace fieldpoll::probe
