/*
 * Performs a single read pass over one device and packs the outcome into a report. It opens a
 * client, lets the shared polling code run the read plan, and collects failures and rounding
 * warnings through two callbacks. The resulting point is then tagged, encoded as text and handed
 * over for a possible send.
 */
#include "probe/device_probe.h"

#include <cstdint>

#include "base/quote.h"
#include "poll/remote.h"
#include "poll/read_device.h"
#include "probe/reading_precision_warnings.h"
#include "store/line_protocol.h"

namespace fieldpoll::probe {

device_report probe_device(const device& d, const modbus::line_sink& client_lines) {
  device_report report;
  const std::string label = "error: device " + quote(d.Name);
  const auto client = poll::make_device_client(d, client_lines);
  // A failed connect returns with an empty `Line` and no `Point`, which callers use to recognise a
  // device that was not reached.
  if (const status opened = client->open(); !opened.ok()) {
    report.Errors.push_back(label + ": failed to connect: " + opened.failure().text());
    return report;
  }

  bool answered_all = true;
  // Quantities other than 1 or 2 were answered but give no field, as in fieldpoll; the
  // configuration warnings have named them. Nothing is retried.
  poll::read_plan plan = poll::plan_reads(d);
  poll::device_reading reading = poll::read_device(
      *client, d.Name, plan,
      [&](const poll::register_miss& miss) {
        // A miss without a read failure was answered but yields no field, so it neither adds an
        // error nor makes the report incomplete.
        if (miss.ReadFailure != nullptr) {
          report.Errors.push_back(label + " register " + quote(miss.Register.Name) +
                                  ": failed to read: " + miss.ReadFailure->text());
          answered_all = false;
          if (miss.ReadFailure->kind() == error_kind::timed_out) ++report.TimedOut;
        }
        // One failed register doesn't end the pass; the remaining ones are still tried.
        return poll::poll_step::go_on;
      },
      [&](const register_& reg, std::int32_t raw) {
        if (auto rounded = reading_precision_warning(d, reg, raw)) report.Warnings.push_back(std::move(*rounded));
      });
  (void)client->close();
  // Tags are part of the encoded line, so they must be set before encoding.
  reading.Point.Tags = d.Tags;

  auto line = encode_line(reading.Point);
  if (line) {
    report.Line = std::move(line.value());
  } else {
    std::string measurement;
    append_measurement_escaped(measurement, d.Name);
    report.Line = "# " + measurement + ": " + line.failure().text() + "\n";
  }
  report.Complete = answered_all && line.ok();
  // Moved last, since encoding above still needs the point. It is handed over even when encoding
  // was refused.
  report.Point = std::move(reading.Point);
  return report;
}

}  // namespace fieldpoll::probe
