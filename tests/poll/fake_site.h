// A site on a fake clock for the roster and the cycle: scripted opens and reads that take
// scripted time, a record of when each happened, and the events the collector reports.
// Nothing sleeps: a wait moves the clock to the next open that ends, or to its limit.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "poll/connect_attempt.h"
#include "poll/cycle_events.h"

namespace fieldpoll::test {

class fake_site final : public poll::connector {
 public:
  struct open_outcome {
    clock::duration Takes{};
    status Result;
  };
  // The `attempt`th open of `device` (0: its first), starting at `at` since the start.
  using open_script = std::function<open_outcome(const std::string& device, std::size_t attempt, clock::duration at)>;
  struct read_outcome {
    clock::duration Takes{};
    result<std::vector<std::uint16_t>> Result = std::vector<std::uint16_t>{};
  };
  using read_script = std::function<read_outcome(const std::string& device, std::uint16_t address, clock::duration at)>;
  // Each register's value is its address; every open succeeds at once.
  static read_outcome answer(std::uint16_t address, std::uint16_t quantity = 1);

  explicit fake_site(open_script opens = {}, read_script reads = {});

  clock::time_point now() override { return now_; }
  std::unique_ptr<modbus::device_link> make_client(const device& d) override;
  std::unique_ptr<poll::connect_attempt> start(modbus::device_link& client) override;
  std::uint64_t wait_for_attempt(clock::time_point until, std::uint64_t seen) override;
  double draw() override { return draws_ ? draws_() : 0.0; }

  void set_draws(std::function<double()> draws) { draws_ = std::move(draws); }
  clock::duration elapsed() const { return now_ - start_; }
  void advance(clock::duration d) { now_ += d; }

  struct happening {
    std::string Device;
    std::string What;    // "open", "close", "read N"
    clock::duration At;  // since the start
  };
  const std::vector<happening>& log() const { return log_; }
  // The times of `what` ("open", "read 3") of `device`.
  std::vector<clock::duration> times_of(const std::string& device, const std::string& what) const;

 private:
  friend class fake_client;
  friend class fake_attempt;
  read_outcome read(const std::string& device, std::uint16_t address, std::uint16_t quantity);
  void note(const std::string& device, std::string what) { log_.push_back({device, std::move(what), elapsed()}); }

  open_script opens_;
  read_script reads_;
  std::function<double()> draws_;
  clock::time_point start_ = clock::time_point(std::chrono::hours(1000));
  clock::time_point now_ = start_;
  std::priority_queue<clock::time_point, std::vector<clock::time_point>, std::greater<>> pending_ends_;
  std::uint64_t ended_ = 0;                                         // attempts whose end the clock has passed
  std::vector<std::pair<std::string, std::size_t>> attempts_made_;  // per device
  std::vector<happening> log_;
};

// The events told, as text, and the times `alive` was told at.
class recorded_events final : public poll::cycle_events {
 public:
  explicit recorded_events(const fake_site& site) : site_(site) {}
  void set_up_done(std::size_t connected, std::size_t polled) override;
  void device_answered(std::size_t index, const std::string& name) override;
  void device_failed(std::size_t index, const std::string& name, const error& why) override;
  void point_stored(std::int64_t time_ns) override;
  void write_failed(const error& why) override;
  void pass_ended(std::size_t answered, std::size_t polled) override;
  void alive() override { alive_at.push_back(site_.elapsed()); }

  std::vector<std::string> told;
  std::vector<std::chrono::steady_clock::duration> alive_at;
  // The longest time without `alive` between `from` and `to` (since the start).
  std::chrono::steady_clock::duration longest_silence(std::chrono::steady_clock::duration from,
                                                      std::chrono::steady_clock::duration to) const;

 private:
  const fake_site& site_;
};

}  // namespace fieldpoll::test
