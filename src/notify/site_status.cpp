/*
 * Keeps the latest outcome of each device and of the store's writes, and renders them as one-line
 * status texts. The recording calls overwrite what was there, so a text shows the present state
 * and not a history. Error texts are shortened when they are recorded, so the rendering calls can
 * join them as they stand.
 */
#include "notify/site_status.h"

#include <ctime>

namespace fieldpoll::notify {
namespace {

// Error texts are cut to this many bytes: the line must stay readable in `systemctl status`,
// and the journal keeps the whole text.
constexpr std::size_t error_text_limit = 60;
constexpr std::size_t devices_named = 3;

// One line of at most error_text_limit bytes, never cut inside a UTF-8 sequence.
std::string one_line(const std::string& text) {
  std::string line;
  for (const char c : text) {
    line += (c == '\n' || c == '\r' || c == '\t') ? ' ' : c;
  }
  if (line.size() <= error_text_limit) return line;
  // Leaves room for the three dots, so at most 57 bytes are kept. If the first dropped byte
  // continues a UTF-8 sequence, the cut moves back to its lead byte: a three-byte character at 56
  // to 58 goes entirely, leaving 56 bytes and the dots.
  std::size_t cut = error_text_limit - 3;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  return line.substr(0, cut) + "...";
}

std::string utc_time(std::int64_t time_ns) {
  // Whole seconds only: 1'999'999'999 ns gives second 1.
  const std::time_t seconds = static_cast<std::time_t>(time_ns / 1'000'000'000);
  std::tm parts{};
  gmtime_r(&seconds, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

bool names_device_as_failing(error_kind kind) {
  switch (kind) {
    case error_kind::http_status:
    case error_kind::refused_point: return false;
    case error_kind::other:
    case error_kind::timed_out:
    case error_kind::end_of_stream:
    case error_kind::reset:
    case error_kind::broken_pipe:
    case error_kind::refused:
    case error_kind::unreachable:
    case error_kind::name_not_found:
    case error_kind::protocol:
    case error_kind::exception:
    case error_kind::configuration: return true;
  }
  // A value without a case above counts against the device.
  return true;
}

void site_status::device_answered(std::size_t index, const std::string& name) {
  // Replaces the whole entry, which also clears an earlier failure.
  devices_[index] = device_state{name, std::nullopt};
}

void site_status::device_failed(std::size_t index, const std::string& name, const error& why) {
  // Returns before touching the entry, so an earlier failure or success of this device stands.
  if (!names_device_as_failing(why.kind())) return;
  devices_[index] = device_state{name, one_line(why.text())};
}

void site_status::point_stored(std::int64_t time_ns) {
  last_point_ns_ = time_ns;
  // One accepted point ends the "writes fail" state.
  write_failure_.reset();
}

void site_status::write_failed(const error& why) {
  // A point refused before it was sent says nothing about the store.
  if (why.kind() == error_kind::refused_point) return;
  write_failure_ = one_line(why.text());
}

std::string site_status::after_set_up(std::size_t connected, std::size_t polled) const {
  return std::to_string(connected) + " of " + std::to_string(polled) + " devices connected" + failing_devices();
}

std::string site_status::after_pass(std::size_t answered, std::size_t polled) const {
  std::string text = std::to_string(answered) + " of " + std::to_string(polled) + " devices answered";
  // Tests whether a time is present, not its value, so a point at time 0 still counts as stored.
  text += last_point_ns_ ? "; last point " + utc_time(*last_point_ns_) : "; no point stored yet";
  if (write_failure_) text += "; writes fail: " + *write_failure_;
  return text + failing_devices();
}

std::string site_status::failing_devices() const {
  std::string text;
  std::size_t failing = 0;
  for (const auto& [index, device] : devices_) {
    if (!device.Failure) continue;
    if (failing < devices_named) {
      text += (failing == 0 ? "; failing: " : ", ") + device.Name + " (" + *device.Failure + ")";
    }
    // Counts the unnamed devices too: with five failing, three are named and " and 2 more"
    // follows.
    ++failing;
  }
  if (failing > devices_named) text += " and " + std::to_string(failing - devices_named) + " more";
  return text;
}

}  // namespace fieldpoll::notify
