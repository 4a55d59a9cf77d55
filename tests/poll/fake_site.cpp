/*
 * Plays scripted opens and reads against a clock that stands still until a read, a wait or a test
 * moves it. A client made here passes its reads back to the site; starting an open yields an
 * attempt that compares its scripted end with the site's clock, and the same end is queued so that
 * a wait can jump to it. Clients and attempts hold references to the site, which must outlive
 * them.
 */
#include "poll/fake_site.h"

#include <algorithm>

namespace fieldpoll::test {

class fake_client final : public modbus::device_link {
 public:
  fake_client(fake_site& site, std::string device) : site_(site), device_(std::move(device)) {}
  status open() override { return error("the roster opens through its connector"); }
  status close() override {
    site_.note(device_, "close");
    return {};
  }
  result<std::vector<std::uint16_t>> read_holding_registers(std::uint16_t address, std::uint16_t quantity) override {
    fake_site::read_outcome o = site_.read(device_, address, quantity);
    return std::move(o.Result);
  }
  result<std::vector<std::uint16_t>> read(std::uint8_t, std::uint16_t address, std::uint16_t quantity) override {
    return read_holding_registers(address, quantity);
  }
  const std::string& device() const { return device_; }

 private:
  fake_site& site_;
  std::string device_;
};

class fake_attempt final : public poll::connect_attempt {
 public:
  fake_attempt(const fake_site& site, fake_site::clock::time_point end, status result)
      : site_(site), end_(end), result_(std::move(result)) {}
  // Depends on the clock alone, so an open that takes no time has ended as soon as it is started.
  bool ended() const override { return site_.now_ >= end_; }
  status take() override { return std::move(result_); }

 private:
  const fake_site& site_;
  fake_site::clock::time_point end_;
  status result_;
};

fake_site::read_outcome fake_site::answer(std::uint16_t address, std::uint16_t quantity) {
  std::vector<std::uint16_t> values;
  // Address 5 with quantity 2 gives 5 and 6; the cast wraps past 65535 to 0.
  for (std::uint16_t k = 0; k < quantity; ++k) values.push_back(static_cast<std::uint16_t>(address + k));
  return {std::chrono::milliseconds(1), std::move(values)};
}

fake_site::fake_site(open_script opens, read_script reads) : opens_(std::move(opens)), reads_(std::move(reads)) {}

std::unique_ptr<modbus::device_link> fake_site::make_client(const device& d) {
  return std::make_unique<fake_client>(*this, d.Name);
}

std::unique_ptr<poll::connect_attempt> fake_site::start(modbus::device_link& client) {
  // The cast is unchecked: the client must come from make_client.
  const std::string& device = static_cast<fake_client&>(client).device();
  auto made =
      std::find_if(attempts_made_.begin(), attempts_made_.end(), [&](const auto& a) { return a.first == device; });
  if (made == attempts_made_.end()) made = attempts_made_.insert(attempts_made_.end(), {device, 0});
  // The script gets the count before the increment, so a device's first open sees 0. Without a
  // script the open succeeds and takes no time.
  open_outcome o = opens_ ? opens_(device, made->second++, elapsed()) : open_outcome{};
  note(device, "open");
  pending_ends_.push(now_ + o.Takes);
  return std::make_unique<fake_attempt>(*this, now_ + o.Takes, std::move(o.Result));
}

// `seen` is the count the caller last got back: if more attempts have ended since, it returns at
// once and the clock stays put.
std::uint64_t fake_site::wait_for_attempt(clock::time_point until, std::uint64_t seen) {
  const auto take_ended = [&] {
    for (; !pending_ends_.empty() && pending_ends_.top() <= now_; pending_ends_.pop()) ++ended_;
  };
  take_ended();
  if (ended_ > seen) return ended_;
  // With an end queued at 10.25 s and a limit of 12 s, the clock goes to 10.25 s. The outer max
  // keeps it from running backwards when the limit has already passed.
  now_ = std::max(now_, pending_ends_.empty() ? until : std::min(until, pending_ends_.top()));
  take_ended();
  return ended_;
}

fake_site::read_outcome fake_site::read(const std::string& device, std::uint16_t address, std::uint16_t quantity) {
  note(device, "read " + std::to_string(address));
  read_outcome o = reads_ ? reads_(device, address, elapsed()) : answer(address, quantity);
  // Added after the note and the script, so both see the time the read began. Failed reads cost
  // their time too.
  now_ += o.Takes;
  return o;
}

std::vector<fake_site::clock::duration> fake_site::times_of(const std::string& device, const std::string& what) const {
  std::vector<clock::duration> times;
  for (const happening& h : log_) {
    if (h.Device == device && h.What == what) times.push_back(h.At);
  }
  return times;
}

void recorded_events::set_up_done(std::size_t connected, std::size_t polled) {
  told.push_back("set up " + std::to_string(connected) + "/" + std::to_string(polled));
}
void recorded_events::device_answered(std::size_t index, const std::string& name) {
  told.push_back("answered " + std::to_string(index) + " " + name);
}
void recorded_events::device_failed(std::size_t index, const std::string& name, const error& why) {
  told.push_back("failed " + std::to_string(index) + " " + name + ": " + why.text());
}
void recorded_events::point_stored(std::int64_t) { told.push_back("stored"); }
void recorded_events::write_failed(const error& why) { told.push_back("write failed: " + why.text()); }
void recorded_events::pass_ended(std::size_t answered, std::size_t polled) {
  told.push_back("pass " + std::to_string(answered) + "/" + std::to_string(polled));
}

// Both ends of the window count as marks: with alive at 1 s and 3 s in a window of 0 to 4 s the
// gaps are 1, 2 and 1 s, giving 2 s. Without marks the answer is the whole window.
std::chrono::steady_clock::duration recorded_events::longest_silence(std::chrono::steady_clock::duration from,
                                                                     std::chrono::steady_clock::duration to) const {
  std::chrono::steady_clock::duration longest{}, last = from;
  for (const auto at : alive_at) {
    if (at < from || at > to) continue;
    longest = std::max(longest, at - last);
    last = at;
  }
  return std::max(longest, to - last);
}

}  // namespace fieldpoll::test
