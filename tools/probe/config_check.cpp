/*
 * Turns the text of a configuration file, or the failure to read it, into lists of faults and
 * warnings. Decoding fills a config together with notes on what went wrong, and the helpers word
 * those notes as one-line messages with quoted excerpts cut short. When the text parsed, the
 * findings on values out of range and on store settings are added. Last come two counts, of
 * devices that would be polled and of those still left after the findings, which decide whether
 * there is anything to poll.
 */
#include "probe/config_check.h"

#include <algorithm>

#include "base/quote.h"
#include "config/register_settings.h"
#include "config/tag_merge.h"
#include "json/json.h"
#include "poll/remote.h"
#include "probe/store_settings_warnings.h"

namespace fieldpoll::probe {
namespace {

// Enough of a line to find it by, kept to one line of output.
constexpr std::size_t shown_characters = 24;

// The first `count` characters of `text` (whole UTF-8 sequences), quoted, "..." after them
// when more followed.
std::string quote_start(std::string_view text, std::size_t count) {
  // `end` stops on the first byte of the character after the last one wanted, so a multi-byte
  // sequence is not cut in half.
  std::size_t end = 0;
  for (std::size_t seen = 0; end < text.size(); ++end) {
    // Bytes of the form 10xxxxxx continue a UTF-8 sequence and don't count as a new character.
    if ((static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) continue;
    // With a count of 24 and 30 ASCII characters, the 25th breaks the loop at `end` 24 and "..."
    // follows. With exactly 24 the loop runs to the end of the text and nothing is appended.
    if (seen++ == count) break;
  }
  return quote(text.substr(0, end)) + (end < text.size() ? "..." : "");
}

std::string syntax_fault_text(const std::string& path, const json::syntax_fault& fault, std::string_view there) {
  const std::string where =
      path + " is not valid JSON: line " + std::to_string(fault.Line) + ", column " + std::to_string(fault.Column);
  // The two reasons that return here need no excerpt. An unexpected byte goes on below, where the
  // text at the fault is shown.
  switch (fault.Reason) {
    case json::syntax_fault::reason::unexpected_end: return where + ": the text ends before the JSON value does";
    case json::syntax_fault::reason::too_deep:
      return where + ": nested deeper than " + std::to_string(json::max_depth) + " levels";
    case json::syntax_fault::reason::unexpected_byte: break;
  }
  // The mark is invisible when printed, so it is named instead of quoted.
  if (there.starts_with("\xEF\xBB\xBF")) return where + ", at a byte-order mark (U+FEFF), which JSON does not allow";
  // In a file with CRLF line ends, the carriage return would otherwise show up in the quoted
  // excerpt.
  if (there.ends_with('\r')) there.remove_suffix(1);
  return where + ", at " + quote_start(there, shown_characters);
}

// Strings are shortened because they can be long. Numbers and booleans appear as the notes hold
// them.
std::string found_text(const type_mismatch& m) {
  switch (m.Found) {
    case json::kind::string: return "the string " + quote_start(m.FoundText, shown_characters);
    case json::kind::number: return "the number " + m.FoundText;
    case json::kind::boolean: return m.FoundText;
    case json::kind::object: return "an object";
    case json::kind::array: return "an array";
    case json::kind::null: break;
  }
  return "null";
}

std::string wanted_text(const type_mismatch& m) {
  if (m.Found == json::kind::number && m.Wanted == json::kind::number) {
    // A number where a number belongs is out of its field's range.
    if (!m.WantedWhole) return "beyond the range of a 32-bit float";
    // Judged by spelling, not by value: "1.0" and "1e3" count as not whole, while twenty digits
    // without a point or exponent are reported as beyond the 64-bit range.
    const bool written_whole = m.FoundText.find_first_of(".eE") == std::string::npos;
    return written_whole ? "beyond the signed 64-bit range of a whole number"
                         : "where a whole number belongs (no fraction, no exponent)";
  }
  switch (m.Wanted) {
    case json::kind::string: return "where a string belongs";
    case json::kind::number: return m.WantedWhole ? "where a whole number belongs" : "where a number belongs";
    case json::kind::object: return "where an object belongs";
    case json::kind::array: return "where an array belongs";
    case json::kind::boolean: return "where true or false belongs";
    case json::kind::null: break;
  }
  return "where another type belongs";
}

// An empty path stands for the root value, which has no key to name.
std::string mismatch_text(const type_mismatch& m) {
  return (m.Path.empty() ? std::string("the top level") : m.Path) + " is " + found_text(m) + ", " + wanted_text(m);
}

}  // namespace

// Adds no prefix, so that callers can choose the severity: check_config() puts "error: " in front,
// while the normal probe run prints the same lines as warnings.
std::vector<std::string> evaluation_faults(const std::string& path, const config_notes& notes) {
  std::vector<std::string> out;
  if (notes.SyntaxFault) out.push_back(syntax_fault_text(path, *notes.SyntaxFault, notes.AtSyntaxFault));
  for (const type_mismatch& m : notes.Mismatches) out.push_back(mismatch_text(m));
  return out;
}

check_report check_config(const std::string& path, const result<std::string>& text) {
  check_report report;
  if (!text) {
    report.Faults.push_back("error: " + path + " cannot be read: " + text.failure().text());
    return report;
  }
  (void)decode_config(text.value(), report.Config, &report.Notes);  // the notes name every fault
  for (const std::string& f : evaluation_faults(path, report.Notes)) report.Faults.push_back("error: " + f);
  // Values of the wrong type don't stop the check, since the rest of the configuration can still
  // be judged. After a syntax fault `Decoded` stays false, and callers must not draw conclusions
  // from `Config`.
  if (report.Notes.SyntaxFault) return report;
  merge_common_tags(report.Config);  // as the collector's loader does
  report.Decoded = true;
  // Values out of their range, as the collector logs them for the devices it polls. The
  // collector leaves only that device or register out, so the site still works: a warning,
  // unless no device is left to poll.
  const std::vector<device>& devices = report.Config.Devices;
  // Runs parallel to `devices`, as the findings refer to a device by its index there.
  std::vector<bool> left_out(devices.size(), false);
  for (const setting_finding& f : setting_findings(devices)) {
    if (!poll::is_polled(devices[f.Device])) continue;
    report.Warnings.push_back("warning: " + f.Text);
    // A finding without a register concerns the device as a whole and takes it out of the count
    // below. One that names a register leaves the device counted.
    if (!f.Register) left_out[f.Device] = true;
  }
  for (const std::string& s : store_settings_warnings(report.Config)) report.Faults.push_back("error: " + s);
  std::size_t polled = 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    if (!poll::is_polled(devices[i])) continue;
    ++polled;
    // With two polled devices and a device-wide finding on one of them, `polled` is 2 and `kept`
    // is 1, which is no fault. With such a finding on both, `kept` is 0 and the second message
    // below applies.
    if (!left_out[i]) ++kept;
  }
  if (polled == 0) {
    report.Faults.push_back("error: no device has protocol \"tcp\": fieldpoll would poll nothing");
  } else if (kept == 0) {
    report.Faults.push_back("error: every device with protocol \"tcp\" is left out: fieldpoll would poll nothing");
  }
  return report;
}

}  // namespace fieldpoll::probe
